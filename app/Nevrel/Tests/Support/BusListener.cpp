/*
 * Runs a Python reader as a child process and turns its standard output into a list of heard
 * events. Nothing is collected in the background: the public calls go through `take`, which moves
 * arrived output into `m_pending` and complete lines from there into `m_heard`. The waiting calls
 * repeat this while the event loop runs.
 */
#include "Support/BusListener.h"

#include "TestEventLoop.h"

#include <algorithm>

BusListener::BusListener(const QStringList& events, qint64 pid, const QProcessEnvironment& environment)
{
    m_reader.setProcessEnvironment(environment);
    // Long enough for the slowest test on a loaded machine; ended with the
    // listener before that.
    m_reader.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(NEVREL_READ_SCREEN), QStringLiteral("--pid"), QString::number(pid),
                    QStringLiteral("--timeout"), QStringLiteral("900"), QStringLiteral("--listen"),
                    events.join(QLatin1Char(','))});
}

BusListener::~BusListener()
{
    if (m_reader.state() != QProcess::NotRunning) {
        m_reader.kill();
        m_reader.waitForFinished(5000);
    }
}

void BusListener::take()
{
    m_pending += m_reader.readAllStandardOutput();
    qsizetype end = m_pending.indexOf('\n');
    while (end >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        // Only whole lines are decoded and removed; an unfinished one stays in `m_pending` until
        // its rest arrives, so no UTF-8 character is cut in two.
        m_pending.remove(0, end + 1);
        end = m_pending.indexOf('\n');
        if (line == QLatin1String("listening")) {
            m_listening = true;
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Four fields are event, detail, role and name; six add the parent's role and name. A line
        // with another count is dropped.
        if (fields.size() == 4 || fields.size() == 6) {
            const auto spaced = [](QString text) { return text.replace(QChar(0x00A0), QLatin1Char(' ')); };
            const bool within = fields.size() == 6;
            m_heard.append({fields.at(0), fields.at(1).toInt(), fields.at(2), spaced(fields.at(3)),
                            within ? fields.at(4) : QString(), within ? spaced(fields.at(5)) : QString()});
        }
    }
}

bool BusListener::listening()
{
    // Qt's bridge answers the listener from this thread's event loop.
    TestEventLoop::waitUntil(
        [this] {
            take();
            // A reader that ended also stops the wait, which is why the result below is
            // `m_listening` and not that of the wait.
            return m_listening || m_reader.state() == QProcess::NotRunning;
        },
        120000);
    return m_listening;
}

bool BusListener::waitFor(const std::function<bool(const HeardEvent&)>& wanted, int timeoutMs)
{
    return TestEventLoop::waitUntil(
        [&] {
            take();
            // Looks through the whole list, so an event heard before this call counts too, unless
            // `forget` came between.
            return std::any_of(m_heard.cbegin(), m_heard.cend(), wanted);
        },
        timeoutMs);
}

bool BusListener::waitForState(const QString& state, const QString& name, const QString& role, bool holds,
                               int timeoutMs)
{
    const QString event = QStringLiteral("object:state-changed:") + state;
    return waitFor(
        [&](const HeardEvent& heard) {
            return heard.event == event && heard.name == name && heard.role == role && (heard.detail != 0) == holds;
        },
        timeoutMs);
}

void BusListener::forget()
{
    // Takes first, so that events already written but not yet read are dropped as well.
    take();
    m_heard.clear();
}

QList<HeardEvent> BusListener::heard()
{
    take();
    return m_heard;
}

QString BusListener::describe()
{
    take();
    QString text;
    if (m_heard.isEmpty()) {
        text = QStringLiteral(" nothing");
        if (m_reader.state() == QProcess::NotRunning) {
            // Reading the error output empties it, so a second call no longer shows the reason.
            text += QStringLiteral(" (the listener ended: ") +
                    QString::fromUtf8(m_reader.readAllStandardError()).trimmed() + QStringLiteral(")");
        }
    }
    for (const HeardEvent& heard : m_heard) {
        // Role and name go in together, so a "%1" within a name is not filled in.
        text += QStringLiteral("\n  %1 %2 %3 \"%4\"").arg(heard.event).arg(heard.detail).arg(heard.role, heard.name);
        if (!heard.parentRole.isEmpty()) {
            text += QStringLiteral(" in %1 \"%2\"").arg(heard.parentRole, heard.parentName);
        }
    }
    return text;
}
