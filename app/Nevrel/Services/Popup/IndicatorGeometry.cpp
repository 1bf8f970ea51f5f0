#include "Services/Popup/IndicatorGeometry.h"

#include <algorithm>

Rect IndicatorGeometry::inner(Size bounds)
{
    return Rect(0, 0, bounds.width, bounds.height).insetBy(outset, outset);
}

Rect IndicatorGeometry::track(Size bounds, PopupAnchor::Horizontal side)
{
    const Rect miniature = inner(bounds);
    const bool leading = side == PopupAnchor::Horizontal::leading;
    const double x = leading ? miniature.maxX() + 5.0 : miniature.minX() - 9.0;
    return Rect(x, miniature.minY(), trackWidth, std::max(0.0, miniature.height()));
}

Rect IndicatorGeometry::fill(const Rect& track, double progress)
{
    const double height = track.height() * std::clamp(progress, 0.0, 1.0);
    return Rect(0, track.height() - height, trackWidth, height);
}

Rect IndicatorGeometry::line(Size bounds, PopupAnchor::Horizontal side, double fraction)
{
    const Rect miniature = inner(bounds);
    const double width = std::max(0.0, miniature.width() * fraction);
    const bool leading = side == PopupAnchor::Horizontal::leading;
    const double x = leading ? miniature.minX() : miniature.maxX() - width;
    return Rect(x, miniature.minY() - 7.0, width, lineHeight);
}
