#include "Platform/LogindWakeMonitor.h"

#include <QDBusConnection>

LogindWakeMonitor::LogindWakeMonitor(std::unique_ptr<SystemWakeMonitor> fallback, QObject* parent)
    : SystemWakeMonitor(parent)
    , m_fallback(std::move(fallback))
{
    if (m_fallback)
        connect(m_fallback.get(), &SystemWakeMonitor::didWake, this, &LogindWakeMonitor::fallbackWoke);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        m_listening = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                  this, SLOT(prepareForSleep(bool)));
    }
}

LogindWakeMonitor::~LogindWakeMonitor() = default;

void LogindWakeMonitor::prepareForSleep(bool sleeping)
{
    if (sleeping)
        return;
    m_sinceLogindWake.start();
    emit didWake();
}

void LogindWakeMonitor::fallbackWoke()
{
    if (m_sinceLogindWake.isValid() && m_sinceLogindWake.elapsed() <= duplicateWindowMs)
        return;
    emit didWake();
}
