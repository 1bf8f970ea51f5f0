#pragma once

#include <algorithm>
#include <cmath>

// The values the settings page lets a person choose for one numeric
// setting. A stored record is brought into the range when it loads; an
// imported file with a value outside it is refused.
struct SettingRange {
    double lowest;
    double highest;

    // Popups' distance from the screen edge, in points.
    static constexpr SettingRange edgeMargin() { return {0.0, 120.0}; }
    // Seconds until a popup closes by itself; 0 is never.
    static constexpr SettingRange autoCloseTimeout() { return {0.0, 300.0}; }
    // The miniature's volume in percent; brought into range wherever it is
    // set.
    static constexpr SettingRange miniatureVolume() { return {0.0, 100.0}; }

    bool contains(double value) const { return value >= lowest && value <= highest; }
    // The nearest value in the range; `fallback` for one that is not finite.
    double clamped(double value, double fallback) const
    {
        return std::isfinite(value) ? std::clamp(value, lowest, highest) : fallback;
    }
};
