#include "BusNameListener.h"

#include "TestEventLoop.h"

#include <QCoreApplication>

BusNameListener::~BusNameListener()
{
    if (m_reader.state() != QProcess::NotRunning) {
        m_reader.kill();
        m_reader.waitForFinished(5000);
    }
}

bool BusNameListener::start(int seconds)
{
    m_reader.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(NEVREL_READ_SCREEN), QStringLiteral("--pid"),
                    QString::number(QCoreApplication::applicationPid()), QStringLiteral("--listen-names"),
                    QString::number(seconds), QStringLiteral("--timeout"), QStringLiteral("60")});
    if (!TestEventLoop::waitUntil(
            [&] {
                m_output += m_reader.readAllStandardOutput();
                return m_output.startsWith("ready\n") || m_reader.state() == QProcess::NotRunning;
            },
            90000) ||
        !m_output.startsWith("ready\n")) {
        return false;
    }
    m_output.remove(0, 6);
    // Qt's bridge announces only what someone listens for; it hears of the
    // new listener from the registry over the bus, on this event loop.
    TestEventLoop::spin(1000);
    return true;
}

QStringList BusNameListener::heard()
{
    m_output += m_reader.readAllStandardOutput();
    return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
