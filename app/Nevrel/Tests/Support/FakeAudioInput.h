#pragma once

#include "Platform/AudioInputBackend.h"

#include <QAudioFormat>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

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

// An audio input whose devices, format and answers the test sets, and whose
// capture the test feeds and unplugs by hand. Made without devices, the
// microphone never opens.
class FakeAudioInput : public AudioInputBackend {
public:
    enum class Devices {
        none, // no input at all: every open fails
        oneMicrophone, // "mic", the default, 48 kHz mono float
        usbAndBuiltIn, // "usb-1" and the default "builtin", 48 kHz mono float
    };

    explicit FakeAudioInput(Devices setup = Devices::none)
    {
        if (setup == Devices::none) {
            refusal = QString();
            return;
        }
        if (setup == Devices::oneMicrophone) {
            devices = {{"mic", "Mikrofon"}};
            defaultDevice = devices.first();
        } else {
            devices = {{"usb-1", "USB-Mikrofon"}, {"builtin", "Eingebaut"}};
            defaultDevice = devices.last();
        }
        format.setSampleRate(48000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
    }

    QList<AudioInputDevice> devices;
    std::optional<AudioInputDevice> defaultDevice;
    QAudioFormat format;
    // When set, opens fail with this error: every open, or only those of
    // `refusingUid`'s device if that is set.
    std::optional<QString> refusal;
    QString refusingUid;

    int opens = 0;
    int openCaptures = 0;
    QList<std::optional<AudioInputDevice>> opened;
    BufferCallback onBuffer;
    FakeCapture* liveCapture = nullptr;

    // Unplugs the device of the running capture, if any.
    void unplug()
    {
        if (liveCapture)
            liveCapture->unplug();
    }

    QList<AudioInputDevice> inputDevices() const override { return devices; }
    std::optional<AudioInputDevice> defaultInputDevice() const override { return defaultDevice; }
    QAudioFormat inputFormat(const std::optional<AudioInputDevice>&) const override { return format; }
    std::unique_ptr<AudioCapture> open(const std::optional<AudioInputDevice>& device, const QAudioFormat&,
                                       BufferCallback buffers, std::function<void()> change, QString* error) override
    {
        ++opens;
        opened << device;
        if (refusal && (refusingUid.isEmpty() || (device && device->uid == refusingUid))) {
            *error = *refusal;
            return nullptr;
        }
        onBuffer = std::move(buffers);
        return std::make_unique<FakeCapture>(openCaptures, liveCapture, std::move(change));
    }
};
