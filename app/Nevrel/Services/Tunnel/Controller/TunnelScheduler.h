#pragma once

#include "AppCore/Date.h"

#include <QObject>

#include <functional>

// The clock and the timers of the tunnel's control code, so its waits run
// in virtual time under test.
class TunnelScheduler {
public:
    virtual ~TunnelScheduler() = default;

    virtual Date now() const = 0;
    // Runs `work` on the calling thread after `seconds`, only while
    // `context` exists.
    virtual void after(double seconds, QObject* context, std::function<void()> work) = 0;
};

// Wall clock and Qt timers.
class QtTunnelScheduler : public TunnelScheduler {
public:
    Date now() const override;
    void after(double seconds, QObject* context, std::function<void()> work) override;
};
