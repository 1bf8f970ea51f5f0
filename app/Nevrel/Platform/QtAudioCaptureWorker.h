#pragma once

#include "Platform/AudioInputBackend.h"

#include <QAudioDevice>
#include <QObject>

#include <chrono>
#include <optional>

class QAudioSource;
class QIODevice;
class QTimer;

// Lives on the capture thread: runs the audio source there and hands each
// piece it reads to the buffer callback.
class QtAudioCaptureWorker : public QObject {
    Q_OBJECT
public:
    QtAudioCaptureWorker(QAudioDevice device, QAudioFormat format, AudioInputBackend::BufferCallback onBuffer,
                         std::chrono::milliseconds releaseWait);

    // The reason it did not start, or empty.
    QString start();
    void stop();

signals:
    // The source stopped by itself (device gone, error).
    void stoppedByItself();

private:
    void read();
    // Recorded frames the server has not handed over yet at `now`.
    qint64 framesOwedAt(qint64 nowNanoseconds) const;

    QAudioDevice m_device;
    QAudioFormat m_format;
    AudioInputBackend::BufferCallback m_onBuffer;
    std::chrono::milliseconds m_releaseWait;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QTimer* m_poll = nullptr;
    QByteArray m_pending;
    bool m_stopping = false;
    // Frames handed over so far, and the earliest moment the recording can
    // have begun given when they arrived (steady clock, nanoseconds).
    qint64 m_framesRead = 0;
    std::optional<qint64> m_recordingOrigin;
};
