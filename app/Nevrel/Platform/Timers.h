#pragma once

#include "Platform/TimerHandle.h"

#include "AppCore/Date.h"

#include <QtGlobal>

#include <functional>

class QObject;

// The application's clock and its timers, so that every wait of the
// services (the status item's, the tunnel's, a popup's parts) runs in
// virtual time under test. Main thread only.
class Timers {
public:
    using TimerId = quint64;

    virtual ~Timers() = default;

    virtual Date now() const = 0;

    // Runs `work` on the main thread after `seconds` (0: as soon as the
    // event loop runs), and with `repeats` every `seconds` after that, until
    // it is cancelled or `context` (when not null) is gone. `work` may
    // cancel its own timer. Ids are never 0.
    virtual TimerId start(double seconds, bool repeats, QObject* context, std::function<void()> work) = 0;
    // Forgets a timer; unknown or finished ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Once after `seconds`.
    TimerId after(double seconds, QObject* context, std::function<void()> work)
    {
        return start(seconds, false, context, std::move(work));
    }
    // A timer that lasts as long as the handle: dropping it cancels it.
    [[nodiscard]] TimerHandle hold(double seconds, bool repeats, std::function<void()> work)
    {
        return TimerHandle(*this, start(seconds, repeats, nullptr, std::move(work)));
    }
};
