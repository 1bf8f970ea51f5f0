#include "Services/Talkback/TalkbackStreamer.h"

#include "Media/Audio/PcmBufferCopy.h"
#include "Services/Talkback/TalkbackEventGate.h"
#include "Services/Talkback/TalkbackStreamWorker.h"

#include <QRandomGenerator>

TalkbackResult<std::unique_ptr<TalkbackStreamer>> TalkbackStreamer::make(const TalkbackTarget& target, float gain,
                                                                         bool automaticGain, double readyTimeout,
                                                                         LogSink log, EventSink onEvent,
                                                                         const ConnectionFactory& connection)
{
    QRandomGenerator* random = QRandomGenerator::system();
    const auto sequenceNumber = quint16(random->generate());
    const quint32 timestamp = random->generate();
    const quint32 ssrc = random->generate();

    if (target.port == 0)
        return TalkbackError::invalidAddress(target.host + QStringLiteral(":0"));
    TalkbackResult<std::unique_ptr<TalkbackEncoder>> encoder = TalkbackEncoder::make(target.codec, target.sampleRate);
    if (!encoder)
        return encoder.error();

    auto events = std::make_shared<TalkbackEventGate>(std::move(onEvent));
    TalkbackStreamWorker::Parts parts{
        target,
        std::move(encoder).value(),
        std::make_unique<TalkbackResampler>(target.sampleRate, 1.0f),
        std::make_unique<AutomaticGainControl>(target.sampleRate, gain, automaticGain),
        RtpPacketizer(RtpPacketizer::opusPayloadType, sequenceNumber, timestamp, ssrc),
        connection(),
        readyTimeout,
        std::move(log),
        events,
    };
    auto* worker = new TalkbackStreamWorker(std::move(parts));
    return std::unique_ptr<TalkbackStreamer>(new TalkbackStreamer(target, worker, std::move(events)));
}

TalkbackStreamer::TalkbackStreamer(TalkbackTarget target, TalkbackStreamWorker* worker,
                                   std::shared_ptr<TalkbackEventGate> events)
    : m_target(std::move(target))
    , m_worker(worker)
    , m_events(std::move(events))
{
    m_thread.adopt(m_worker);
    m_thread.start(QThread::TimeCriticalPriority);
}

TalkbackStreamer::~TalkbackStreamer()
{
    m_events->close();
    // The worker is deleted on its own thread as the thread ends (its timers
    // and socket belong there); work still queued for it is dropped.
    m_thread.end();
}

void TalkbackStreamer::start()
{
    QMetaObject::invokeMethod(m_worker, &TalkbackStreamWorker::start, Qt::QueuedConnection);
}

void TalkbackStreamer::append(const QAudioBuffer& buffer)
{
    QAudioBuffer copy = PcmBufferCopy::deepCopy(buffer);
    if (copy.frameCount() <= 0)
        return;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, copy = std::move(copy)] { worker->append(copy); }, Qt::QueuedConnection);
}

void TalkbackStreamer::finish()
{
    QMetaObject::invokeMethod(m_worker, &TalkbackStreamWorker::finish, Qt::QueuedConnection);
}

void TalkbackStreamer::stop()
{
    m_events->close();
    QMetaObject::invokeMethod(m_worker, &TalkbackStreamWorker::stop, Qt::QueuedConnection);
}
