#pragma once

#include "Audio/AudioTestKit.h"

#include "Platform/AudioInputBackend.h"

#include <memory>

// A running capture: counts itself in `open` while it exists and, like the
// real one, owns the configuration-change callback, which goes with it.
class FakeCapture : public AudioCapture {
public:
    FakeCapture(int& open, FakeCapture*& live, std::function<void()> change)
        : m_open(open)
        , m_live(live)
        , m_change(std::move(change))
    {
        ++m_open;
        m_live = this;
    }
    ~FakeCapture() override
    {
        --m_open;
        if (m_live == this)
            m_live = nullptr;
    }

    // The device went away: tells the owner through its own callback, which
    // may stop (and so destroy) this capture.
    void unplug() { m_change(); }

private:
    int& m_open;
    FakeCapture*& m_live;
    std::function<void()> m_change;
};

// An input whose capture the test feeds and unplugs by hand.
class FakeInputBackend : public AudioInputBackend {
public:
    bool refuse = false;
    int openCaptures = 0;
    int opens = 0;
    BufferCallback onBuffer;
    FakeCapture* liveCapture = nullptr;

    // Unplugs the device of the running capture, if any.
    void unplug()
    {
        if (liveCapture)
            liveCapture->unplug();
    }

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
        return std::make_unique<FakeCapture>(openCaptures, liveCapture, std::move(change));
    }
};
