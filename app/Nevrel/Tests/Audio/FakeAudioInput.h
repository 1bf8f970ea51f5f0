#pragma once

#include "AudioTestKit.h"

#include "Services/Sound/AudioInputBackend.h"

#include <memory>

// A running capture: counts itself in `open` while it exists.
class FakeCapture : public AudioCapture {
public:
    explicit FakeCapture(int& open)
        : m_open(open)
    {
        ++m_open;
    }
    ~FakeCapture() override { --m_open; }

private:
    int& m_open;
};

// An input whose capture the test feeds and unplugs by hand.
class FakeInputBackend : public AudioInputBackend {
public:
    bool refuse = false;
    int openCaptures = 0;
    int opens = 0;
    BufferCallback onBuffer;
    std::function<void()> onConfigurationChange;

    QList<AudioInputDevice> inputDevices() const override { return {{"mic", "Mikrofon"}}; }
    std::optional<AudioInputDevice> defaultInputDevice() const override { return AudioInputDevice{"mic", "Mikrofon"}; }
    QAudioFormat inputFormat(const std::optional<AudioInputDevice>&) const override
    {
        return AudioTestKit::format(48000, 1, QAudioFormat::Float);
    }
    std::unique_ptr<AudioCapture> open(const std::optional<AudioInputDevice>&, const QAudioFormat&,
                                       BufferCallback buffers, std::function<void()> change, QString* error) override
    {
        ++opens;
        if (refuse) {
            *error = QStringLiteral("belegt");
            return nullptr;
        }
        onBuffer = std::move(buffers);
        onConfigurationChange = std::move(change);
        return std::make_unique<FakeCapture>(openCaptures);
    }
};
