#include "Services/Sound/QtAudioCaptureWorker.h"

#include <QAudioSource>
#include <QTimer>

namespace {

// The size of each piece the sound server hands over: one encoder frame.
// Left to itself the server gathers about two seconds before it delivers,
// and talk then reaches the camera that much later.
constexpr qint64 periodMicroseconds = 20000;
// Qt's PulseAudio source looks for recorded sound only every 50 ms,
// whatever period the server delivers in; we look twice per period.
constexpr int pollMilliseconds = 10;

} // namespace

QtAudioCaptureWorker::QtAudioCaptureWorker(QAudioDevice device, QAudioFormat format,
                                           AudioInputBackend::BufferCallback onBuffer)
    : m_device(std::move(device))
    , m_format(format)
    , m_onBuffer(std::move(onBuffer))
{
}

QString QtAudioCaptureWorker::start()
{
    m_source = new QAudioSource(m_device, m_format, this);
    m_source->setBufferSize(m_format.bytesForDuration(periodMicroseconds));
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        const QString reason = QStringLiteral("Audioquelle Fehler %1").arg(static_cast<int>(m_source->error()));
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
        return reason;
    }
    connect(m_io, &QIODevice::readyRead, this, &QtAudioCaptureWorker::read);
    m_poll = new QTimer(this);
    m_poll->setTimerType(Qt::PreciseTimer);
    connect(m_poll, &QTimer::timeout, this, &QtAudioCaptureWorker::read);
    m_poll->start(pollMilliseconds);
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && !m_stopping) {
            emit stoppedByItself();
        }
    });
    return {};
}

void QtAudioCaptureWorker::read()
{
    // A read may end inside a frame; its start waits for the rest.
    m_pending += m_io->readAll();
    const int frameBytes = m_format.bytesPerFrame();
    if (frameBytes <= 0) {
        return;
    }
    const qsizetype whole = m_pending.size() - m_pending.size() % frameBytes;
    if (whole == 0) {
        return;
    }
    m_onBuffer(QAudioBuffer(m_pending.left(whole), m_format));
    m_pending.remove(0, whole);
}

void QtAudioCaptureWorker::stop()
{
    m_stopping = true;
    delete m_poll;
    m_poll = nullptr;
    if (m_source) {
        // What was recorded up to the release still goes out.
        read();
        m_source->stop();
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
    }
}
