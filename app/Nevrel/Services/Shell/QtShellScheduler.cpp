/*
 * Turns each wait into single-shot `QTimer`s kept in `m_timers` under one id that stays the same
 * from step to step, so `cancel` finds the wait whichever step it is in. `after` cleans up the
 * delay and hands it to `arm`, which calls itself with the remainder until the whole wait has
 * passed and only then runs the work.
 */
#include "Services/Shell/QtShellScheduler.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

QtShellScheduler::QtShellScheduler(std::function<Date()> clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : [] { return Date::now(); })
{
}

QtShellScheduler::~QtShellScheduler() = default;

Date QtShellScheduler::now() const
{
    return m_clock();
}

ShellScheduler::TimerId QtShellScheduler::after(double seconds, QObject* context, std::function<void()> work)
{
    const TimerId id = ++m_lastId;
    // A negative delay becomes 0; an infinite or NaN one becomes a single day.
    arm(id, std::isfinite(seconds) ? std::max(0.0, seconds) : longestStepSeconds, context, std::move(work));
    return id;
}

void QtShellScheduler::cancel(TimerId id)
{
    if (QTimer* timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

void QtShellScheduler::arm(TimerId id, double seconds, QObject* context, std::function<void()> work)
{
    // A wait of 60 hours runs as steps of 24, 24 and 12 hours.
    const double step = std::min(seconds, longestStepSeconds);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    m_timers.insert(id, timer);
    const QPointer<QObject> guard(context);
    connect(timer, &QTimer::timeout, this,
            [this, id, timer, remaining = seconds - step, guard, work = std::move(work)] {
                // Taken out before `work` runs, so cancelling this id from inside `work` finds
                // nothing.
                m_timers.remove(id);
                timer->deleteLater();
                if (!guard) {
                    return;
                }
                if (remaining > 0) {
                    arm(id, remaining, guard.data(), work);
                    return;
                }
                work();
            });
    // A full step is 86,400,000 ms, which fits an `int`. Rounding up keeps a step from being cut
    // short: 0.0001 s gives 1 ms, not 0.
    timer->start(int(std::ceil(step * 1000)));
}
