#pragma once

#include "Platform/QtTimers.h"
#include "Views/Popup/MiniatureStackPresenter.h"
#include "Views/Popup/QtMiniatureAnimator.h"

// The desktop side of the miniature presenter: Qt timers and animations,
// the system clock, the mouse pointer and edge-indicator panels. Must
// outlive the presenter it serves.
class QtMiniaturePlatform {
public:
    // `reduceMotion` is asked at every decision (the appearance setting).
    explicit QtMiniaturePlatform(std::function<bool()> reduceMotion);

    MiniatureStackPresenter::Platform platform();

private:
    std::function<bool()> m_reduceMotion;
    QtMiniatureAnimator m_animator;
    QtTimers m_timers;
};
