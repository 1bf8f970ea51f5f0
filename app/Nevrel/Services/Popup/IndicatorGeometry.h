#pragma once

#include "Services/Popup/MiniatureMotion.h"

#include "AppCore/PopupAnchor.h"
#include "AppCore/Rect.h"
#include "AppCore/Size.h"

// Where the parts of a miniature's edge indicator go inside its panel. The
// panel reaches `outset` beyond the miniature on every side; all rectangles
// are in the panel's own y-up space (origin at its bottom left). Pure.
class IndicatorGeometry {
public:
    IndicatorGeometry() = delete;

    static constexpr double outset = MiniatureMotion::panelOutset;
    static constexpr double trackWidth = 4.0;
    static constexpr double lineHeight = 3.0;

    // The miniature's rectangle: the bounds inset by `outset`.
    static Rect inner(Size bounds);
    // The hover track: 5 points beside the miniature, on the side facing
    // the middle of the screen (right of a left-edge column, else left).
    static Rect track(Size bounds, PopupAnchor::Horizontal side);
    // The yellow fill inside the track (track space), hanging from the top:
    // `progress` 0...1 of the track's height.
    static Rect fill(const Rect& track, double progress);
    // The remaining-time line 4 points below the miniature, `fraction` of
    // its width, shrinking towards the screen edge.
    static Rect line(Size bounds, PopupAnchor::Horizontal side, double fraction);
};
