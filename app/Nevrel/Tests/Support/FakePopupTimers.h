#pragma once

#include "Services/Popup/PopupTimers.h"

#include "FakeClock.h"

#include <algorithm>
#include <memory>
#include <vector>

// Popup timers in virtual time: they fire when the test moves the clock,
// in order of their due time, each with the clock set to that time.
struct FakePopupTimers : PopupTimers {
    struct Timer {
        int serial;
        Date due;
        double interval;
        bool repeats;
        std::function<void()> fire;
    };
    struct FakeHandle : Handle {
        FakePopupTimers* owner;
        int serial;
        FakeHandle(FakePopupTimers* o, int s)
            : owner(o)
            , serial(s)
        {
        }
        ~FakeHandle() override { owner->cancel(serial); }
    };

    FakeClock& clock;
    std::vector<Timer> timers;
    int nextSerial = 0;

    explicit FakePopupTimers(FakeClock& c)
        : clock(c)
    {
    }

    std::unique_ptr<Handle> start(double seconds, bool repeats, std::function<void()> fire) override
    {
        const int serial = ++nextSerial;
        timers.push_back({serial, clock.now().addingSeconds(seconds), seconds, repeats, std::move(fire)});
        return std::make_unique<FakeHandle>(this, serial);
    }
    void cancel(int serial)
    {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.serial == serial; }),
                     timers.end());
    }
    bool hasRepeating() const
    {
        return std::any_of(timers.begin(), timers.end(), [](const Timer& t) { return t.repeats; });
    }
    // Moves the clock, firing every timer that falls due on the way.
    void advance(double seconds)
    {
        const Date end = clock.now().addingSeconds(seconds);
        while (true) {
            auto next = std::min_element(timers.begin(), timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (next == timers.end() || end < next->due)
                break;
            clock.set(next->due);
            auto fire = next->fire;
            if (next->repeats)
                next->due = next->due.addingSeconds(next->interval);
            else
                timers.erase(next);
            fire();
        }
        clock.set(end);
    }
};
