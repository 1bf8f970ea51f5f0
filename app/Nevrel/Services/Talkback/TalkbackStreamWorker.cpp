/*
 * Turns audio buffers into timed datagrams. append converts, levels and encodes a buffer, schedule
 * frames each packet for the codec and queues it with a send time, and sendDue empties the queue
 * as those times come, woken by a one-shot timer. Audio may arrive before the connection is ready:
 * it queues up until the ready handler calls sendDue. The stream ends once, by stop without an
 * event, by fail, or by checkCompletion after finish; each sets m_stopped, which shuts the other
 * ways out.
 */
#include "Services/Talkback/TalkbackStreamWorker.h"

#include "Media/Audio/Adts.h"
#include "Services/Talkback/TalkbackLog.h"

#include <cerrno>
#include <cmath>
#include <time.h>

// How far the schedule may fall behind the clock before it restarts.
static constexpr double maxLagSeconds = 0.25;
// Silence that pushes the last real audio out of the encoder.
static constexpr double closingSilenceSeconds = 0.3;
// The last datagrams get this long before the socket closes.
static constexpr int cancelDelayMs = 100;
// The event loop's timers count whole milliseconds: they wake the thread
// this much before a datagram is due, and the rest is slept precisely.
static constexpr double preciseWaitSeconds = 0.002;

double TalkbackStreamWorker::monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The timers and the connection become children of the worker, so moving the worker to another
// thread with moveToThread takes them along.
TalkbackStreamWorker::TalkbackStreamWorker(Parts parts)
    : m_target(std::move(parts.target))
    , m_encoder(std::move(parts.encoder))
    , m_resampler(std::move(parts.resampler))
    , m_level(std::move(parts.level))
    , m_packetizer(parts.packetizer)
    , m_pacer(m_target.sampleRate, maxLagSeconds)
    , m_connection(parts.connection)
    , m_readyTimeout(parts.readyTimeout)
    , m_log(std::move(parts.log))
    , m_events(std::move(parts.events))
    , m_sendTimer(this)
    , m_readyTimer(this)
{
    m_connection->setParent(this);
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &TalkbackStreamWorker::sendDue);
    m_readyTimer.setSingleShot(true);
    m_readyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_readyTimer, &QTimer::timeout, this, [this] {
        // The ready handler leaves this timer running, so a timeout after ready must do nothing.
        if (!m_isReady)
            fail(QStringLiteral("UDP-Verbindung zu %1 kommt nicht zustande").arg(endpointText()));
    });
}

QString TalkbackStreamWorker::endpointText() const
{
    return m_target.host + u':' + QString::number(m_target.port);
}

bool TalkbackStreamWorker::isStopped() const
{
    return m_stopped || m_events->isClosed();
}

void TalkbackStreamWorker::log(const QString& line)
{
    if (!m_log)
        return;
    // The host and the network's messages come from outside: a line break
    // in them must not start a line of its own in the log.
    m_log(TalkbackLog::escaped(line));
}

void TalkbackStreamWorker::start()
{
    // The connection gets the bare host, "[name]" becoming "name"; m_target.host keeps its
    // brackets, so log lines and messages still show them.
    QString host = m_target.host;
    while (host.startsWith(u'[') || host.startsWith(u']'))
        host.remove(0, 1);
    while (host.endsWith(u'[') || host.endsWith(u']'))
        host.chop(1);

    TalkbackConnection::Handlers handlers;
    handlers.ready = [this] {
        if (isStopped() || m_isReady)
            return;
        m_isReady = true;
        // One pass over the pattern: the host's own text is not scanned.
        log(QStringLiteral("Talkback: UDP bereit → %1 %2 %3 Hz, %4 Samples/Paket")
                .arg(endpointText(), TalkbackCodecs::rawValue(m_target.codec), QString::number(m_target.sampleRate),
                     QString::number(m_encoder->framesPerPacket())));
        m_events->deliver(TalkbackStreamEvent::ready());
        sendDue();
    };
    handlers.waiting = [this](const QString& reason) {
        if (isStopped() || reason == m_lastWaiting)
            return;
        m_lastWaiting = reason;
        log(QStringLiteral("Talkback: UDP wartet (") + reason + u')');
    };
    handlers.failed = [this](const QString& reason) { fail(reason); };

    // Started before the connection, so a failure reported from within its start finds a running
    // timer to stop. 2.0 seconds give 2000 ms; a negative timeout counts as zero.
    m_readyTimer.start(int(std::lround(std::max(m_readyTimeout, 0.0) * 1000.0)));
    m_connection->start(host, m_target.port, std::move(handlers));
}

void TalkbackStreamWorker::append(const QAudioBuffer& buffer)
{
    if (isStopped() || m_finishing)
        return;
    TalkbackResult<std::vector<qint16>> converted = m_resampler->convert(buffer);
    if (!converted) {
        fail(converted.error().errorDescription());
        return;
    }
    const std::vector<qint16> levelled = m_level->process(converted.value());
    TalkbackResult<std::vector<EncodedPacket>> packets = m_encoder->encode(levelled);
    if (!packets) {
        fail(packets.error().errorDescription());
        return;
    }
    schedule(packets.value());
}

void TalkbackStreamWorker::finish()
{
    if (isStopped() || m_finishing)
        return;
    TalkbackResult<std::vector<EncodedPacket>> packets = m_encoder->encode(m_resampler->silence(closingSilenceSeconds));
    if (!packets) {
        fail(packets.error().errorDescription());
        return;
    }
    schedule(packets.value());
    // schedule may have failed on a packet it could not frame, and that failure has then been
    // reported.
    if (isStopped())
        return;
    m_finishing = true;
    // Covers an already empty queue; otherwise sendDue completes the stream after the last
    // datagram. Before ready, a filled queue keeps waiting until the connection comes up or the
    // timeout fails the stream.
    checkCompletion();
}

void TalkbackStreamWorker::stop()
{
    // Asks m_stopped alone: with a closed gate isStopped would be true, and the connection would
    // stay open. After checkCompletion this returns early and leaves the delayed cancel to close
    // it.
    if (m_stopped)
        return;
    m_stopped = true;
    cancelConnection();
}

void TalkbackStreamWorker::schedule(const std::vector<EncodedPacket>& packets)
{
    for (const EncodedPacket& packet : packets) {
        QByteArray datagram;
        // RTP counts Opus time at 48 kHz whatever the audio's rate, so 320 frames at 16000 Hz,
        // which last 20 ms, are 960 ticks.
        if (m_target.codec == TalkbackCodec::opus) {
            datagram =
                m_packetizer.packet(packet.data, RtpPacketizer::timestampIncrement(packet.frames, m_target.sampleRate));
        } else {
            std::optional<QByteArray> frame = Adts::frame(packet.data, m_target.sampleRate, 1);
            if (!frame) {
                // fail also empties the queue, so packets of this batch framed before the bad one
                // are not sent.
                fail(QStringLiteral("Paket zu groß (%1 Bytes)").arg(packet.data.size()));
                return;
            }
            datagram = std::move(*frame);
        }
        const double sendTime = m_pacer.sendTime(packet.frames, monotonicNow());
        // sendDue looks only at the front, so the queue relies on send times that do not decrease.
        m_scheduled.push_back(Datagram{sendTime, std::move(datagram)});
    }
    if (!packets.empty())
        armSendTimer();
}

void TalkbackStreamWorker::armSendTimer()
{
    if (m_scheduled.empty() || !m_isReady || isStopped()) {
        m_sendTimer.stop();
        return;
    }
    const double wait = m_scheduled.front().sendTime - monotonicNow();
    // Rounds down and takes one more millisecond off: a wait of 64.5 ms arms 63 ms, and the 1.5 ms
    // left are under preciseWaitSeconds, so sendDue sleeps them. Short waits clamp to 0 and fire
    // on the next pass of the event loop.
    m_sendTimer.start(int(std::max(0.0, std::floor(wait * 1000.0) - 1.0)));
}

// Sleeps until the monotonic clock reads `time` (seconds).
static void sleepUntil(double time)
{
    timespec until{};
    until.tv_sec = time_t(time);
    until.tv_nsec = long((time - double(until.tv_sec)) * 1e9);
    // The deadline is absolute, so a sleep broken by a signal resumes without growing longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
}

void TalkbackStreamWorker::sendDue()
{
    // Datagrams wait for the ready state; the schedule keeps their times.
    if (isStopped() || !m_isReady)
        return;
    while (!m_scheduled.empty()) {
        const double wait = m_scheduled.front().sendTime - monotonicNow();
        if (wait > preciseWaitSeconds)
            break;
        if (wait > 0)
            sleepUntil(m_scheduled.front().sendTime);
        // Taken off the queue before sending, because a failure clears the queue and would destroy
        // the bytes in use.
        const QByteArray datagram = std::move(m_scheduled.front().bytes);
        m_scheduled.pop_front();
        if (const std::optional<QString> error = m_connection->send(datagram)) {
            fail(*error);
            return;
        }
        ++m_sent;
        if (!m_reportedFirstPacket) {
            m_reportedFirstPacket = true;
            log(QStringLiteral("Talkback: erstes Paket gesendet (%1 Bytes)").arg(datagram.size()));
        }
    }
    armSendTimer();
    checkCompletion();
}

void TalkbackStreamWorker::checkCompletion()
{
    if (!m_finishing || !m_scheduled.empty() || isStopped())
        return;
    m_stopped = true;
    log(QStringLiteral("Talkback: fertig, %1 Pakete").arg(m_sent));
    // The connection is the timer's context: if it is destroyed with the worker first, the cancel
    // does not run on a dead object.
    QTimer::singleShot(cancelDelayMs, m_connection, [connection = m_connection] { connection->cancel(); });
    m_events->deliver(TalkbackStreamEvent::finished(m_sent));
}

void TalkbackStreamWorker::fail(const QString& message)
{
    if (isStopped())
        return;
    m_stopped = true;
    cancelConnection();
    log(QStringLiteral("Talkback: Fehler – ") + message);
    m_events->deliver(TalkbackStreamEvent::failed(message));
}

void TalkbackStreamWorker::cancelConnection()
{
    m_sendTimer.stop();
    m_readyTimer.stop();
    m_scheduled.clear();
    m_connection->cancel();
}
