#pragma once

#include "Services/Sound/AudioInputBackend.h"

// The system's audio inputs through Qt Multimedia: devices from the media
// devices list, capture through an audio source on a thread of its own.
class QtAudioInputBackend : public AudioInputBackend {
public:
    QList<AudioInputDevice> inputDevices() const override;
    std::optional<AudioInputDevice> defaultInputDevice() const override;
    QAudioFormat inputFormat(const std::optional<AudioInputDevice>& device) const override;
    std::unique_ptr<AudioCapture> open(const std::optional<AudioInputDevice>& device, const QAudioFormat& format,
                                       BufferCallback onBuffer, std::function<void()> onConfigurationChange,
                                       QString* error) override;
};
