#pragma once

#include "AppCore/PopupSizeOverride.h"
#include "AppCore/Size.h"

#include <optional>

// The size of one full popup from the camera's size override, its picture
// aspect ratio and the screen's visible area.
class PopupSizing {
public:
    PopupSizing() = delete;

    // Share of the visible height an automatic popup takes.
    static constexpr double automaticHeightShare = 0.42;
    static constexpr double defaultAspect = 16.0 / 9.0;

    // The aspect (width / height) when present, finite and strictly between
    // 0.2 and 5; otherwise the default.
    static double validAspect(std::optional<double> aspect);

    // `visible` is the size of the target screen's visible area, `margin`
    // the distance kept from its edges. Set sides are at least
    // PopupSizeOverride::minimumValue; the automatic size has no lower limit.
    static Size size(const PopupSizeOverride& sizeOverride, std::optional<double> aspect, Size visible, double margin);
};
