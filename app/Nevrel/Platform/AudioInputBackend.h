#pragma once

#include "Models/AudioInputDevice.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One running capture; destroying it stops it.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
};

// The system's audio inputs as the microphone capture sees them.
class AudioInputBackend {
public:
    using BufferCallback = std::function<void(const QAudioBuffer&)>;

    virtual ~AudioInputBackend() = default;

    // In the order the system lists them; output-only devices never appear.
    virtual QList<AudioInputDevice> inputDevices() const = 0;
    virtual std::optional<AudioInputDevice> defaultInputDevice() const = 0;
    // The format the device (the default input when none is given) records
    // in; invalid when there is no usable input.
    virtual QAudioFormat inputFormat(const std::optional<AudioInputDevice>& device) const = 0;
    // Starts capturing in that format. `onBuffer` runs on the capture's own
    // thread and must not block; `onConfigurationChange` on the main thread
    // when the device goes away or stops. Nothing, with the reason in
    // `error`, when it does not start.
    virtual std::unique_ptr<AudioCapture> open(const std::optional<AudioInputDevice>& device,
                                               const QAudioFormat& format, BufferCallback onBuffer,
                                               std::function<void()> onConfigurationChange, QString* error) = 0;
};
