#pragma once

#include "Services/Tunnel/Controller/TunnelScheduler.h"

#include <QList>
#include <QPointer>

#include <algorithm>
#include <functional>

// Virtual time: timers run when the test moves the clock.
class FakeScheduler final : public TunnelScheduler {
public:
    Date now() const override { return m_now; }
    void after(double seconds, QObject* context, std::function<void()> work) override
    {
        m_timers.append({m_now.addingSeconds(seconds), m_sequence++, QPointer<QObject>(context), std::move(work)});
    }
    // Runs every timer due within `seconds`, in order, calling `settle`
    // after each so answers of the bridge arrive before the clock moves on.
    void advance(
        double seconds, const std::function<void()>& settle = [] {})
    {
        const Date end = m_now.addingSeconds(seconds);
        for (;;) {
            auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
                return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
            });
            if (next == m_timers.end() || end < next->due) {
                break;
            }
            const Timer timer = *next;
            m_timers.erase(next);
            m_now = timer.due;
            if (timer.context) {
                timer.work();
            }
            settle();
        }
        m_now = end;
    }

private:
    struct Timer {
        Date due;
        int sequence;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    Date m_now = Date::fromUnixSeconds(1'750'000'000);
    QList<Timer> m_timers;
    int m_sequence = 0;
};
