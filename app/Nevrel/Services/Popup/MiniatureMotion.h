#pragma once

#include "AppCore/Rect.h"

#include <QEasingCurve>

// The fixed motion of the miniature column: curves, durations and the
// decisions that depend on Reduce Motion. Pure; the presenter asks.
class MiniatureMotion {
public:
    MiniatureMotion() = delete;

    // Frame moves, slides and volume ramps.
    static constexpr double moveDuration = 0.3;
    static constexpr double slideDuration = 0.3;
    static constexpr double volumeRamp = 0.3;
    static constexpr double tickInterval = 1.0 / 30.0;
    // How far the indicator panel reaches beyond its window on every side.
    static constexpr double panelOutset = 12.0;
    // Slack of the pointer test after frozen moves.
    static constexpr double pointerSlack = 1.0;
    // Wait for the first picture before a card slides in anyway.
    static constexpr double pictureWait = 3.0;

    // Fast start, soft arrival.
    static const QEasingCurve& slideIn();
    // Slow start, accelerating.
    static const QEasingCurve& slideOut();
    // Ease in and out: every frame move and the growth of an expanding popup.
    static const QEasingCurve& move();

    static Rect panelFrame(const Rect& windowFrame);
    static bool contains(const Rect& frame, double x, double y);

    // A placement animates only when asked, without Reduce Motion, for a
    // visible window that really moves.
    static bool animatesPlacement(bool instant, bool reduceMotion, bool windowVisible, const Rect& current,
                                  const Rect& target);

    enum class VolumeMoment { added, settingChanged, expanding, expandedBefore, collapsing };
    // Seconds over which the volume of a miniature changes at `moment`.
    static double volumeRampFor(VolumeMoment moment, bool reduceMotion);
};
