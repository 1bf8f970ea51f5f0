#include "Platform/SuspendClockWakeMonitor.h"

#include "Platform/SystemClocks.h"

SuspendClockWakeMonitor::SuspendClockWakeMonitor(QObject* parent)
    : SuspendClockWakeMonitor(&SystemClocks::suspendedMs, pollInterval, parent)
{
}

SuspendClockWakeMonitor::SuspendClockWakeMonitor(std::function<qint64()> suspendedMs,
                                                 std::chrono::milliseconds interval, QObject* parent)
    : SystemWakeMonitor(parent)
    , m_suspendedMs(std::move(suspendedMs))
    , m_lastSuspendedMs(m_suspendedMs())
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &SuspendClockWakeMonitor::poll);
    m_timer.start();
}

void SuspendClockWakeMonitor::poll()
{
    const qint64 suspended = m_suspendedMs();
    const qint64 slept = suspended - m_lastSuspendedMs;
    m_lastSuspendedMs = suspended;
    if (slept >= minimumSleepMs) {
        emit didWake();
    }
}
