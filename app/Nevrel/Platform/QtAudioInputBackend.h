#pragma once

#include "Platform/AudioInputBackend.h"
#include "Platform/PulseDefaultSourceMonitor.h"

#include <QAudioDevice>

#include <chrono>

// The system's audio inputs through Qt Multimedia: devices from the media
// devices list, capture through an audio source on a thread of its own. The
// default input is the one the sound server names now; a capture on it ends
// with a configuration change when the server names another.
class QtAudioInputBackend : public AudioInputBackend {
public:
    // At a release the capture waits at most `releaseWait` for what the
    // server still holds of the sound before it.
    explicit QtAudioInputBackend(std::chrono::milliseconds releaseWait = std::chrono::milliseconds(80));

    QList<AudioInputDevice> inputDevices() const override;
    std::optional<AudioInputDevice> defaultInputDevice() const override;
    QAudioFormat inputFormat(const std::optional<AudioInputDevice>& device) const override;
    std::unique_ptr<AudioCapture> open(const std::optional<AudioInputDevice>& device, const QAudioFormat& format,
                                       BufferCallback onBuffer, std::function<void()> onConfigurationChange,
                                       QString* error) override;

private:
    QAudioDevice deviceFor(const std::optional<AudioInputDevice>& device) const;

    PulseDefaultSourceMonitor m_defaultSource;
    std::chrono::milliseconds m_releaseWait;
};
