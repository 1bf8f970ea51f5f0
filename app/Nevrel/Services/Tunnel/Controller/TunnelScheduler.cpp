/*
 * Reads the wall clock and turns second-based waits into single-shot Qt timers.
 */
#include "Services/Tunnel/Controller/TunnelScheduler.h"

#include <QTimer>

#include <cmath>

Date QtTunnelScheduler::now() const
{
    return Date::now();
}

void QtTunnelScheduler::after(double seconds, QObject* context, std::function<void()> work)
{
    // Rounds up: 0.0004 s waits 1 ms, not 0.
    const int ms = seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000)) : 0;
    QTimer::singleShot(ms, context, std::move(work));
}
