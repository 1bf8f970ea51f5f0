#pragma once

#include "Platform/ReduceMotionSetting.h"

#include <functional>

// The desktop's wish for less motion as the test sets it. `gone` runs when
// it is destroyed.
class FakeReduceMotion : public ReduceMotionSetting {
public:
    ~FakeReduceMotion() override
    {
        if (gone)
            gone();
    }

    bool isOn() const override { return on; }

    bool on = false;
    std::function<void()> gone;
};
