#pragma once

#include "Views/Settings/Appearance/Curve.h"

#include <vector>

namespace LayoutPreview {

// One moving quantity of the layout preview: values at moments of the loop
// (0...100 percent), each reached from the previous stop along its curve.
struct Track {
    struct Stop {
        double at;
        double value;
        // The easing on the way from the previous stop to this one.
        Curve curve;
    };

    std::vector<Stop> stops;

    // The value at loop time `t`: the first value up to the first stop, the
    // last one after the last stop, eased between two stops (a time exactly
    // at a stop ends the segment that leads to it).
    double value(double t) const;
};

} // namespace LayoutPreview
