#pragma once

#include "Platform/ButtonPressMonitor.h"

// Button presses the test makes: reported only while started, as the real
// monitor does.
class FakeButtonPressMonitor : public ButtonPressMonitor {
    Q_OBJECT
public:
    using ButtonPressMonitor::ButtonPressMonitor;

    bool isAvailable() const override { return available; }
    void start() override { started = true; }
    void stop() override { started = false; }

    // True when the press was reported.
    bool press()
    {
        if (started && available)
            emit pressed();
        return started && available;
    }

    bool available = true;
    bool started = false;
};
