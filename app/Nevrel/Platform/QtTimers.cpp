#include "Platform/QtTimers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

QtTimers::QtTimers(std::function<Date()> clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : [] { return Date::now(); })
{
}

QtTimers::~QtTimers() = default;

Date QtTimers::now() const
{
    return m_clock();
}

Timers::TimerId QtTimers::start(double seconds, bool repeats, QObject* context, std::function<void()> work)
{
    const TimerId id = ++m_lastId;
    arm(id, std::isfinite(seconds) ? std::max(0.0, seconds) : longestStepSeconds, repeats, context, std::move(work));
    return id;
}

void QtTimers::cancel(TimerId id)
{
    // The timer may be firing right now; it goes later.
    if (QTimer* timer = m_timers.take(id)) {
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
    }
}

void QtTimers::arm(TimerId id, double seconds, bool repeats, QObject* context, std::function<void()> work)
{
    const double step = std::min(seconds, longestStepSeconds);
    auto* timer = new QTimer(this);
    timer->setSingleShot(!repeats);
    timer->setTimerType(Qt::PreciseTimer);
    m_timers.insert(id, timer);
    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    connect(timer, &QTimer::timeout, this,
            [this, id, timer, repeats, guarded, remaining = seconds - step, guard, work = std::move(work)] {
                if (guarded && !guard) {
                    cancel(id);
                    return;
                }
                if (repeats) {
                    // A copy: the work may cancel this very timer.
                    const auto run = work;
                    run();
                    return;
                }
                m_timers.remove(id);
                timer->deleteLater();
                if (remaining > 0) {
                    arm(id, remaining, false, guard.data(), work);
                    return;
                }
                work();
            });
    timer->start(int(std::ceil(step * 1000)));
}

Date QtTimers::steadyClock()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return Date::fromSecondsSinceReference(double(origin.nsecsElapsed()) / 1e9);
}
