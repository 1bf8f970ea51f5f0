#pragma once

#include <functional>
#include <memory>

// One-shot and repeating timers on the main thread. Dropping the returned
// handle cancels the timer.
class MiniatureTimers {
public:
    class Handle {
    public:
        virtual ~Handle() = default;
    };

    virtual ~MiniatureTimers() = default;

    virtual std::unique_ptr<Handle> start(double seconds, bool repeats, std::function<void()> fire) = 0;
};
