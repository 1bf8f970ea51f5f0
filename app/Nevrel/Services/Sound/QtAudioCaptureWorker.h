#pragma once

#include "Services/Sound/AudioInputBackend.h"

#include <QAudioDevice>
#include <QObject>

class QAudioSource;
class QIODevice;
class QTimer;

// Lives on the capture thread: runs the audio source there and hands each
// piece it reads to the buffer callback.
class QtAudioCaptureWorker : public QObject {
    Q_OBJECT
public:
    QtAudioCaptureWorker(QAudioDevice device, QAudioFormat format, AudioInputBackend::BufferCallback onBuffer);

    // The reason it did not start, or empty.
    QString start();
    void stop();

signals:
    // The source stopped by itself (device gone, error).
    void stoppedByItself();

private:
    void read();

    QAudioDevice m_device;
    QAudioFormat m_format;
    AudioInputBackend::BufferCallback m_onBuffer;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QTimer* m_poll = nullptr;
    QByteArray m_pending;
    bool m_stopping = false;
};
