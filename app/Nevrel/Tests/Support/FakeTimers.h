#pragma once

#include "Platform/Timers.h"

#include "FakeClock.h"

#include <QList>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <optional>

// Virtual time: timers run when the test moves the clock, in order of their
// due time (then of their start), each with the clock set to that time. On
// the test's clock, or on one of its own.
class FakeTimers final : public Timers {
public:
    FakeTimers()
        : m_ownClock(FakeClock(Date::fromUnixSeconds(1'750'000'000)))
        , m_clock(*m_ownClock)
    {
    }
    explicit FakeTimers(FakeClock& clock)
        : m_clock(clock)
    {
    }
    FakeTimers(const FakeTimers&) = delete;
    FakeTimers& operator=(const FakeTimers&) = delete;

    Date now() const override { return m_clock.now(); }
    TimerId start(double seconds, bool repeats, QObject* context, std::function<void()> work) override
    {
        const TimerId id = ++m_lastId;
        const double wait = std::max(0.0, seconds);
        m_timers.append({now().addingSeconds(wait), id, wait, repeats, context != nullptr, QPointer<QObject>(context),
                         std::move(work)});
        return id;
    }
    void cancel(TimerId id) override
    {
        m_timers.removeIf([id](const Timer& timer) { return timer.id == id; });
    }

    // Runs every timer due within `seconds` (also those armed meanwhile),
    // calling `settle` after each so that answers it caused arrive before
    // the clock moves on.
    void advance(double seconds, const std::function<void()>& settle = {})
    {
        const Date end = now().addingSeconds(seconds);
        for (;;) {
            const auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
                return a.due < b.due || (a.due == b.due && a.id < b.id);
            });
            if (next == m_timers.end() || end < next->due) {
                break;
            }
            const Timer timer = *next;
            if (timer.repeats) {
                next->due = timer.due.addingSeconds(timer.interval);
            } else {
                m_timers.erase(next);
            }
            m_clock.set(std::max(timer.due, now()));
            if (timer.guarded && !timer.context) {
                cancel(timer.id);
            } else {
                timer.work();
            }
            if (settle) {
                settle();
            }
        }
        m_clock.set(end);
    }
    qsizetype pendingCount() const { return m_timers.size(); }
    bool hasRepeating() const
    {
        return std::any_of(m_timers.begin(), m_timers.end(), [](const Timer& timer) { return timer.repeats; });
    }

private:
    struct Timer {
        Date due;
        TimerId id;
        double interval;
        bool repeats;
        bool guarded;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    std::optional<FakeClock> m_ownClock;
    FakeClock& m_clock;
    QList<Timer> m_timers;
    TimerId m_lastId = 0;
};
