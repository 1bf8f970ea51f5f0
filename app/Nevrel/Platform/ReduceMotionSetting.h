#pragma once

// The desktop's wish for less motion: when it is on, panels appear and go
// without animation.
class ReduceMotionSetting {
public:
    virtual ~ReduceMotionSetting() = default;

    // Read anew at every call.
    virtual bool isOn() const = 0;
};
