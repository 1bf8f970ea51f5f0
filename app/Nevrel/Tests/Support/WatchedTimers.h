#pragma once

#include "Platform/QtTimers.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <memory>

// The desktop's timers with their repeating ones in view: a test on real
// time sees which of them run now and how often they have turned, e.g. a
// popup's stills, which ask every `StillsFallback::intervalSeconds`.
class WatchedTimers final : public Timers {
public:
    Date now() const override { return m_timers.now(); }
    TimerId start(double seconds, bool repeats, QObject* context, std::function<void()> work) override
    {
        if (!repeats) {
            return m_timers.start(seconds, false, context, std::move(work));
        }
        auto turns = std::make_shared<int>(0);
        const TimerId id = m_timers.start(seconds, true, context, [turns, work = std::move(work)] {
            ++*turns;
            work();
        });
        m_repeating.insert(id, {seconds, turns});
        return id;
    }
    void cancel(TimerId id) override
    {
        m_repeating.remove(id);
        m_timers.cancel(id);
    }

    // Repeating timers of that interval that run now.
    qsizetype runningEvery(double seconds) const
    {
        return std::count_if(m_repeating.cbegin(), m_repeating.cend(),
                             [seconds](const Repeating& timer) { return timer.seconds == seconds; });
    }
    // Turns so far of the repeating timers of that interval that run now.
    int turnsEvery(double seconds) const
    {
        int turns = 0;
        for (const Repeating& timer : m_repeating) {
            turns += timer.seconds == seconds ? *timer.turns : 0;
        }
        return turns;
    }

private:
    struct Repeating {
        double seconds;
        std::shared_ptr<int> turns;
    };
    QtTimers m_timers;
    QHash<TimerId, Repeating> m_repeating;
};
