#pragma once

#include "AppCore/MiniaturePhase.h"

// What the thin line of a miniature's edge indicator shows of the popup's
// auto-close countdown.
struct MiniatureRestIndicator {
    // Seconds left below which a collapsed miniature warns.
    static constexpr double warningTime = 3.0;

    bool lineVisible = false;
    double lineFraction = 1.0;
    bool lineWarning = false;

    static constexpr MiniatureRestIndicator neutral() { return {}; }

    // From the popup clock's seconds left and total. Only collapsed and
    // armed miniatures show the line, and only a collapsed one warns.
    static MiniatureRestIndicator state(double remaining, double total, MiniaturePhase phase);

    bool operator==(const MiniatureRestIndicator&) const = default;
};
