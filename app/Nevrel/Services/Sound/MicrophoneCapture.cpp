#include "Services/Sound/MicrophoneCapture.h"

MicrophoneCapture::MicrophoneCapture(AudioInputBackend& backend, TalkbackLogWriter log)
    : m_backend(backend)
    , m_log(std::move(log))
{
}

MicrophoneCapture::~MicrophoneCapture() = default;

std::optional<AudioInputDevice> MicrophoneCapture::defaultInputDevice() const
{
    // Only a default that is also listed counts.
    const auto device = m_backend.defaultInputDevice();
    if (!device || !m_backend.inputDevices().contains(*device)) {
        return std::nullopt;
    }
    return device;
}

bool MicrophoneCapture::start(const std::optional<QString>& deviceUID, AudioInputBackend::BufferCallback onBuffer,
                              std::function<void()> onConfigurationChange)
{
    stop();
    std::optional<AudioInputDevice> device;
    if (deviceUID) {
        for (const AudioInputDevice& candidate : m_backend.inputDevices()) {
            if (candidate.uid == *deviceUID) {
                device = candidate;
                break;
            }
        }
    }
    QAudioFormat format = m_backend.inputFormat(device);
    if (device && (format.sampleRate() <= 0 || format.channelCount() <= 0)) {
        m_log(QStringLiteral("Mikrofon \u201E%1\u201C nicht w\u00E4hlbar (kein Format) \u2013 nehme den Standard")
                  .arg(device->name));
        device.reset();
        format = m_backend.inputFormat(device);
    }
    if (format.sampleRate() <= 0 || format.channelCount() <= 0) {
        return false;
    }
    QString error;
    auto capture = m_backend.open(device, format, onBuffer, onConfigurationChange, &error);
    if (!capture && device) {
        // The chosen microphone is there but does not open: the default
        // input still lets the user talk.
        m_log(QStringLiteral("Mikrofon \u201E%1\u201C nicht w\u00E4hlbar (%2) \u2013 nehme den Standard")
                  .arg(device->name, error));
        device.reset();
        format = m_backend.inputFormat(device);
        if (format.sampleRate() <= 0 || format.channelCount() <= 0) {
            return false;
        }
        error.clear();
        capture = m_backend.open(device, format, std::move(onBuffer), std::move(onConfigurationChange), &error);
    }
    if (!capture) {
        m_log(QStringLiteral("Mikrofon startet nicht: %1").arg(error));
        return false;
    }
    m_log(QStringLiteral("Mikrofon: %1 Hz, %2 Kanal/Kan\u00E4le").arg(format.sampleRate()).arg(format.channelCount()));
    m_capture = std::move(capture);
    return true;
}

void MicrophoneCapture::stop()
{
    m_capture.reset();
}
