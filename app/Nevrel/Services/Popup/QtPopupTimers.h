#pragma once

#include "Services/Popup/PopupTimers.h"

#include "AppCore/Date.h"

// Precise Qt timers on the main thread.
class QtPopupTimers : public PopupTimers {
public:
    std::unique_ptr<Handle> start(double seconds, bool repeats, std::function<void()> fire) override;

    // A clock that never jumps with the system time: good for measuring
    // waits, meaningless as a date.
    static Date steadyClock();
};
