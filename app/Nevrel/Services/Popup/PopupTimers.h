#pragma once

#include <functional>
#include <memory>

// One-shot and repeating timers of a popup's parts (its stream's watchdogs
// and volume ramp, its stills, the miniature stack), so that their waits
// run in virtual time under test. Main thread only.
class PopupTimers {
public:
    // Dropping it cancels its timer.
    class Handle {
    public:
        virtual ~Handle() = default;
    };

    virtual ~PopupTimers() = default;

    // Runs `fire` after `seconds`, and with `repeats` every `seconds` after
    // that, until the handle goes. `fire` may drop its own handle.
    virtual std::unique_ptr<Handle> start(double seconds, bool repeats, std::function<void()> fire) = 0;
};
