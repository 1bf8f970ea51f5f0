#include "BusEvents.h"

#include "AppSession.h"
#include "ScreenReader.h"

BusEvents::BusEvents(AppSession& session, const QStringList& events)
    : m_session(session)
    , m_events(events)
{
}

BusEvents::~BusEvents()
{
    if (m_reader.state() != QProcess::NotRunning) {
        m_reader.kill();
        m_reader.waitForFinished(5000);
    }
}

bool BusEvents::start()
{
    QProcessEnvironment env = m_session.sandbox().environment();
    env.insert(ScreenReader::environment());
    m_reader.setProcessEnvironment(env);
    // Long enough for the slowest road on a loaded machine; ended with the
    // listener before that.
    m_reader.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(NEVREL_E2E_READ_SCREEN), QStringLiteral("--pid"),
                    QString::number(m_session.app().pid()), QStringLiteral("--timeout"), QStringLiteral("1800"),
                    QStringLiteral("--listen"), m_events.join(QLatin1Char(','))});
    // The loopback servers keep answering while it starts.
    AppSession::waitFor(
        [this] {
            take();
            return m_listening || m_reader.state() == QProcess::NotRunning;
        },
        120000);
    return m_listening;
}

void BusEvents::take()
{
    m_pending += m_reader.readAllStandardOutput();
    qsizetype end = m_pending.indexOf('\n');
    while (end >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        end = m_pending.indexOf('\n');
        if (line == QLatin1String("listening")) {
            m_listening = true;
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 4) {
            // A no-break space is spoken as a space, and read as one here.
            QString name = fields.at(3);
            name.replace(QChar(0x00A0), QLatin1Char(' '));
            m_heard.append({fields.at(0), fields.at(1).toInt(), fields.at(2), name});
        }
    }
}

QList<HeardEvent> BusEvents::heard()
{
    take();
    return m_heard;
}

void BusEvents::forget()
{
    take();
    m_heard.clear();
}

QString BusEvents::describe(const QList<HeardEvent>& events)
{
    if (events.isEmpty())
        return QStringLiteral(" nothing");
    QString text;
    for (const HeardEvent& heard : events)
        text += QStringLiteral("\n  %1 %2 %3 \"%4\"").arg(heard.event).arg(heard.detail).arg(heard.role, heard.name);
    return text;
}
