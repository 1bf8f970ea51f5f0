#pragma once

#include "AppCore/Date.h"

#include <QtGlobal>

#include <functional>

class QObject;

// The clock and the one-shot timers of the application shell (status item,
// menu and panel), so their waits run in virtual time under test.
class ShellScheduler {
public:
    using TimerId = quint64;

    virtual ~ShellScheduler() = default;

    virtual Date now() const = 0;
    // Runs `work` once on the main thread after `seconds` (0: as soon as
    // the event loop runs), unless it is cancelled first or `context` (not
    // null) is gone by then. Ids are never 0.
    virtual TimerId after(double seconds, QObject* context, std::function<void()> work) = 0;
    // Forgets a pending timer; unknown or finished ids are ignored.
    virtual void cancel(TimerId id) = 0;
};
