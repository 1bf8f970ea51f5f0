#pragma once

#include "AppCore/Rect.h"

#include <QEasingCurve>

#include <functional>

class MiniatureIndicator;
class MiniatureWindow;

// Moves a miniature window and its indicator panel together.
//
// `completion` of an animation runs exactly once, always later from the
// event loop, never from inside `animate` or `stop`: when the move ends,
// when `stop` halts it where it stands, or when a newer `animate` of the
// same window replaces it.
class MiniatureAnimator {
public:
    virtual ~MiniatureAnimator() = default;

    virtual void animate(MiniatureWindow& window, MiniatureIndicator& panel, const Rect& windowTarget,
                         const Rect& panelTarget, double durationSeconds, const QEasingCurve& curve,
                         std::function<void()> completion) = 0;
    // Halts a running move of `window` where it stands; no-op without one.
    virtual void stop(MiniatureWindow& window) = 0;
};
