#pragma once

#include "Platform/AudioInputBackend.h"

// An audio input without any device: the microphone never opens.
class NoAudioInput : public AudioInputBackend {
public:
    QList<AudioInputDevice> inputDevices() const override { return {}; }
    std::optional<AudioInputDevice> defaultInputDevice() const override { return std::nullopt; }
    QAudioFormat inputFormat(const std::optional<AudioInputDevice>&) const override { return {}; }
    std::unique_ptr<AudioCapture> open(const std::optional<AudioInputDevice>&, const QAudioFormat&, BufferCallback,
                                       std::function<void()>, QString*) override
    {
        return nullptr;
    }
};
