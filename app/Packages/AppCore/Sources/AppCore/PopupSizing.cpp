/*
 * Works out a popup's size from the override first: two set sides are only raised to the minimum,
 * one set side derives the other from the aspect, and with none the size follows the visible area.
 */
#include "AppCore/PopupSizing.h"

#include <algorithm>
#include <cmath>

double PopupSizing::validAspect(std::optional<double> aspect)
{
    if (aspect && std::isfinite(*aspect) && *aspect > 0.2 && *aspect < 5.0) {
        return *aspect;
    }
    return defaultAspect;
}

Size PopupSizing::size(const PopupSizeOverride& sizeOverride, std::optional<double> aspect, Size visible, double margin)
{
    const double a = validAspect(aspect);
    const double minimum = PopupSizeOverride::minimumValue;
    const std::optional<double> width = sizeOverride.width();
    const std::optional<double> height = sizeOverride.height();

    if (width && height) {
        return {std::max(*width, minimum), std::max(*height, minimum)};
    }
    if (width) {
        const double w = std::max(*width, minimum);
        // At 16:9 a width of 320 gives a height of 180. The derived side is not raised to the
        // minimum.
        return {w, std::round(w / a)};
    }
    if (height) {
        const double h = std::max(*height, minimum);
        return {std::round(a * h), h};
    }

    // At 16:9 with margin 20, a 1600 by 1000 area gives 747 by 420. A 600 by 1000 area is too
    // narrow for that and gives 560 by 315.
    double h = automaticHeightShare * visible.height;
    double w = h * a;
    double available = visible.width - 2.0 * margin;
    if (available < 1.0) {
        available = 1.0;
    }
    if (w > available) {
        w = available;
        h = available / a;
    }
    return {std::round(w), std::round(h)};
}
