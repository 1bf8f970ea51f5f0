/*
 * Runs the RTSP server as a child process and talks to it in text lines: commands go to its
 * standard input, reports come back on its standard output. One parser turns those reports into
 * the port, the client counters and the list of confirmations. There is no background reading, so
 * the starting, counting and command calls each pull in pending output themselves. Stopping resets
 * what was parsed, and starting stops any earlier server first.
 */
#include "RtspTestSource.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace {

// How long a start waits at most for the server to listen.
constexpr int startSeconds = 120 * NEVREL_TEST_TIME_FACTOR;

} // namespace

RtspTestSource::RtspTestSource() = default;

RtspTestSource::~RtspTestSource()
{
    stop();
}

bool RtspTestSource::isAvailable()
{
    return QFileInfo(QStringLiteral(NEVREL_RTSP_SOURCE)).isExecutable();
}

bool RtspTestSource::start(const Options& options, QString* error)
{
    // Also sets the port back to 0, which the wait below relies on to notice the new server's
    // report.
    stop();
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!isAvailable())
        return fail(QStringLiteral("the RTSP source program was not built"));

    QStringList arguments;
    if (!options.clip.isEmpty())
        arguments << QStringLiteral("--clip") << options.clip;
    if (!options.tlsCertificate.isEmpty())
        arguments << QStringLiteral("--tls-cert") << options.tlsCertificate;
    arguments << QStringLiteral("--address") << m_address;
    m_tls = !options.tlsCertificate.isEmpty();

    m_process = std::make_unique<QProcess>();
    // The server's error output goes straight to the test's own, leaving only standard output to
    // be parsed.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(NEVREL_RTSP_SOURCE), arguments);
    if (!m_process->waitForStarted(5000))
        return fail(QStringLiteral("the RTSP source did not start"));

    // The server reports its port once GStreamer has found its plug-ins: in
    // a fresh HOME it first builds its registry of them, which takes a busy
    // machine a long while. It reports or ends; the bound only keeps a
    // server that does neither from holding the test up for good.
    QDeadlineTimer deadline(startSeconds * 1000);
    while (m_port == 0 && !deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return fail(QStringLiteral("the RTSP source ended early"));
        // Returns early when output arrives; the loop then checks the port, the deadline and the
        // process again.
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        readOutput();
    }
    if (m_port == 0)
        return fail(QStringLiteral("the RTSP source did not report its port within %1 s").arg(startSeconds));
    return true;
}

void RtspTestSource::stop()
{
    if (!m_process)
        return;
    // The server ends when its input closes.
    m_process->closeWriteChannel();
    // Gives the server three seconds to end by itself before killing it.
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    m_process.reset();
    m_pending.clear();
    // The counters start over as well, so client counts cover a single run of the server.
    m_port = 0;
    m_clients = 0;
    m_closedClients = 0;
    m_answers.clear();
}

QString RtspTestSource::url(const QString& path) const
{
    return QStringLiteral("%1://%2:%3%4")
        .arg(m_tls ? QStringLiteral("rtsps") : QStringLiteral("rtsp"), m_address)
        .arg(m_port)
        .arg(path);
}

int RtspTestSource::clientCount()
{
    readOutput();
    return m_clients;
}

int RtspTestSource::openClientCount()
{
    readOutput();
    return m_clients - m_closedClients;
}

void RtspTestSource::readOutput()
{
    if (!m_process)
        return;
    m_pending += m_process->readAllStandardOutput();
    qsizetype end;
    // Only complete lines are taken; a partial one waits for the next read. "PORT 85" followed by
    // "54" and a newline is therefore read once, as 8554.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (line.startsWith("PORT "))
            m_port = quint16(line.mid(5).toUInt());
        else if (line == "CLIENT")
            ++m_clients;
        else if (line == "CLIENT CLOSED")
            ++m_closedClients;
        else if (line == "PAUSED" || line == "RESUMED")
            m_answers.append(line);
    }
}

bool RtspTestSource::pauseFeed()
{
    return command("pause\n", "PAUSED");
}

bool RtspTestSource::resumeFeed()
{
    return command("resume\n", "RESUMED");
}

bool RtspTestSource::command(const QByteArray& line, const QByteArray& answer)
{
    if (!m_process || m_process->state() != QProcess::Running)
        return false;
    m_process->write(line);
    m_process->waitForBytesWritten(3000);
    QDeadlineTimer deadline(5000);
    // Other reports that arrive while waiting are parsed as usual, so no client events are lost to
    // a command.
    while (!m_answers.contains(answer) && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        readOutput();
    }
    // Takes the confirmation out of the list, so the next identical command has to wait for its
    // own. False means none came before the deadline or the server's end.
    return m_answers.removeOne(answer);
}
