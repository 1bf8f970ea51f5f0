#include "Platform/QtAudioCaptureWorker.h"

#include <QAudioSource>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// The size of each piece the sound server hands over: one encoder frame.
// Left to itself the server gathers about two seconds before it delivers,
// and talk then reaches the camera that much later.
constexpr qint64 periodMicroseconds = 20000;
// Qt's PulseAudio source looks for recorded sound only every 50 ms,
// whatever period the server delivers in; we look twice per period.
constexpr int pollMilliseconds = 10;
// At the release the server may still hold up to a period of what was said
// (PipeWire's PulseAudio service hands it over a period later); it is
// awaited for the backend's release wait at most.
constexpr int drainPollMilliseconds = 2;

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QtAudioCaptureWorker::QtAudioCaptureWorker(QAudioDevice device, QAudioFormat format,
                                           AudioInputBackend::BufferCallback onBuffer,
                                           std::chrono::milliseconds releaseWait)
    : m_device(std::move(device))
    , m_format(format)
    , m_onBuffer(std::move(onBuffer))
    , m_releaseWait(releaseWait)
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
    // A microphone records in real time: all frames so far cannot have
    // begun later than their duration before now.
    m_framesRead += whole / frameBytes;
    const qint64 origin = steadyNanoseconds() - m_framesRead * 1'000'000'000 / m_format.sampleRate();
    m_recordingOrigin = m_recordingOrigin ? std::min(*m_recordingOrigin, origin) : origin;
}

qint64 QtAudioCaptureWorker::framesOwedAt(qint64 nowNanoseconds) const
{
    if (!m_recordingOrigin) {
        return 0;
    }
    return (nowNanoseconds - *m_recordingOrigin) * m_format.sampleRate() / 1'000'000'000 - m_framesRead;
}

void QtAudioCaptureWorker::stop()
{
    m_stopping = true;
    delete m_poll;
    m_poll = nullptr;
    if (m_source) {
        // What was recorded up to the release still goes out, also the
        // part the server hands over only after it. The arrival times show
        // when the recording began only up to the quickest delivery, which
        // a period's worth of sound past the release makes up for.
        const qint64 released = steadyNanoseconds();
        const qint64 covered = released + periodMicroseconds * 1000;
        const qint64 limit = std::chrono::duration_cast<std::chrono::nanoseconds>(m_releaseWait).count();
        read();
        while (framesOwedAt(covered) > 0 && steadyNanoseconds() - released < limit) {
            QThread::msleep(drainPollMilliseconds);
            read();
        }
        m_source->stop();
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
    }
}
