#pragma once

#include "Views/Popup/MiniatureStackPresenter.h"
#include "Views/Popup/QtMiniatureAnimator.h"

// The desktop side of the miniature presenter: Qt animations, the
// application's timers, the system clock, the mouse pointer and
// edge-indicator panels. Must outlive the presenter it serves.
class QtMiniaturePlatform {
public:
    // `reduceMotion` is asked at every decision (the appearance setting);
    // `timers` must outlive the platform.
    QtMiniaturePlatform(Timers& timers, std::function<bool()> reduceMotion);

    MiniatureStackPresenter::Platform platform();

private:
    std::function<bool()> m_reduceMotion;
    QtMiniatureAnimator m_animator;
    Timers& m_timers;
};
