#pragma once

#include "Platform/AudioInputBackend.h"
#include "Services/Sound/TalkbackLogWriter.h"

#include <QString>

#include <memory>
#include <optional>

// Captures the microphone for push-to-talk: one capture at a time on the
// chosen input (the system's default when the chosen one is not there),
// every buffer handed to a callback in the device's own format. Main thread.
class MicrophoneCapture {
public:
    MicrophoneCapture(AudioInputBackend& backend, TalkbackLogWriter log);
    ~MicrophoneCapture();
    MicrophoneCapture(const MicrophoneCapture&) = delete;
    MicrophoneCapture& operator=(const MicrophoneCapture&) = delete;

    // False when no microphone can be used (the talkback error "Kein
    // Mikrofon gefunden.").
    bool start(const std::optional<QString>& deviceUID, AudioInputBackend::BufferCallback onBuffer,
               std::function<void()> onConfigurationChange);
    void stop();
    bool isCapturing() const { return m_capture != nullptr; }

    QList<AudioInputDevice> inputDevices() const { return m_backend.inputDevices(); }
    std::optional<AudioInputDevice> defaultInputDevice() const;
    // This desktop has no per-application microphone permission.
    static bool requestPermission() { return true; }

private:
    AudioInputBackend& m_backend;
    TalkbackLogWriter m_log;
    std::unique_ptr<AudioCapture> m_capture;
};
