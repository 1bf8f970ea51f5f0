#pragma once

#include "Views/Settings/Appearance/Track.h"

namespace LayoutPreview {

// The twelve tracks of the layout preview, built once on first use and
// read-only afterwards.
class Keys {
public:
    Keys() = delete;

    // Shifts of the three miniatures towards the screen edge, in percent of
    // their width (135: off the canvas).
    static const Track& m1Shift();
    static const Track& m2Shift();
    static const Track& m3Shift();
    // Growth of the second miniature to full popup size, 0...1.
    static const Track& m2Grow();
    // The third miniature's top edge, in percent of the canvas height.
    static const Track& m3Top();
    // Opacity of the grown popup's controls.
    static const Track& overlays();
    // Pointer position between its start and end points, and its opacity.
    static const Track& cursorMove();
    static const Track& cursorOpacity();
    // The hover bar beside the second miniature: opacity and filled part.
    static const Track& barOpacity();
    static const Track& barFill();
    // Appearance (opacity and scale) of the two full popups.
    static const Track& full1();
    static const Track& full2();
};

} // namespace LayoutPreview
