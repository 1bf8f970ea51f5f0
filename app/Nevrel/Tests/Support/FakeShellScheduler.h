#pragma once

#include "Services/Shell/ShellScheduler.h"

#include "FakeClock.h"

#include <QList>
#include <QPointer>

#include <algorithm>
#include <functional>

// Virtual time for the shell's timers: they run when the test moves the
// clock, in order of their due time, each with the clock set to that time.
class FakeShellScheduler final : public ShellScheduler {
public:
    explicit FakeShellScheduler(FakeClock& clock)
        : m_clock(clock)
    {
    }

    Date now() const override { return m_clock.now(); }
    TimerId after(double seconds, QObject* context, std::function<void()> work) override
    {
        const TimerId id = ++m_lastId;
        m_timers.append({now().addingSeconds(std::max(0.0, seconds)), id, QPointer<QObject>(context), std::move(work)});
        return id;
    }
    void cancel(TimerId id) override
    {
        m_timers.removeIf([id](const Timer& timer) { return timer.id == id; });
    }

    // Runs every timer due within `seconds` (also those armed meanwhile).
    void advance(double seconds)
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
            m_timers.erase(next);
            m_clock.set(std::max(timer.due, now()));
            if (timer.context) {
                timer.work();
            }
        }
        m_clock.set(end);
    }
    qsizetype pendingCount() const { return m_timers.size(); }

private:
    struct Timer {
        Date due;
        TimerId id;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    FakeClock& m_clock;
    QList<Timer> m_timers;
    TimerId m_lastId = 0;
};
