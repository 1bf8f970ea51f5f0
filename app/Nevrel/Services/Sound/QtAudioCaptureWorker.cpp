#include "Services/Sound/QtAudioCaptureWorker.h"

#include <QAudioSource>

QtAudioCaptureWorker::QtAudioCaptureWorker(QAudioDevice device, QAudioFormat format,
                                           AudioInputBackend::BufferCallback onBuffer)
    : m_device(std::move(device)), m_format(format), m_onBuffer(std::move(onBuffer))
{
}

QString QtAudioCaptureWorker::start()
{
    m_source = new QAudioSource(m_device, m_format, this);
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        const QString reason = QStringLiteral("Audioquelle Fehler %1").arg(static_cast<int>(m_source->error()));
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
        return reason;
    }
    connect(m_io, &QIODevice::readyRead, this, &QtAudioCaptureWorker::read);
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && !m_stopping) {
            emit stoppedByItself();
        }
    });
    return {};
}

void QtAudioCaptureWorker::read()
{
    const QByteArray bytes = m_io->readAll();
    const int frameBytes = m_format.bytesPerFrame();
    if (frameBytes <= 0 || bytes.size() < frameBytes) {
        return;
    }
    m_onBuffer(QAudioBuffer(bytes.left(bytes.size() - bytes.size() % frameBytes), m_format));
}

void QtAudioCaptureWorker::stop()
{
    m_stopping = true;
    if (m_source) {
        m_source->stop();
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
    }
}
