#pragma once

#include "Platform/SystemWakeMonitor.h"

#include <QTimer>

#include <chrono>
#include <functional>

// Notices a wake from sleep by the time the machine spent asleep: every few
// seconds it reads how far the boot clock has run ahead of the monotonic
// clock, and a growth since the last reading means the machine slept.
class SuspendClockWakeMonitor : public SystemWakeMonitor {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{5000};
    // Sleep shorter than this is not reported.
    static constexpr qint64 minimumSleepMs = 2000;

    explicit SuspendClockWakeMonitor(QObject* parent = nullptr);
    // `suspendedMs` reads the time spent asleep so far.
    SuspendClockWakeMonitor(std::function<qint64()> suspendedMs, std::chrono::milliseconds interval,
                            QObject* parent = nullptr);

private:
    void poll();

    std::function<qint64()> m_suspendedMs;
    qint64 m_lastSuspendedMs = 0;
    QTimer m_timer;
};
