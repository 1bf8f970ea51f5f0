#pragma once

#include "AppCore/Point.h"
#include "AppCore/Size.h"

// A rectangle in screen points with the y axis pointing up: the origin is
// the lower-left corner, so the top edge is maxY and the bottom edge minY.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size)
        : origin(origin)
        , size(size)
    {
    }
    constexpr Rect(double x, double y, double width, double height)
        : origin{x, y}
        , size{width, height}
    {
    }

    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    constexpr double minX() const { return origin.x; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double midX() const { return origin.x + size.width / 2.0; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midY() const { return origin.y + size.height / 2.0; }

    // Shrinks the rectangle by dx on the left and right and by dy at the top
    // and bottom; negative values grow it.
    constexpr Rect insetBy(double dx, double dy) const
    {
        return {origin.x + dx, origin.y + dy, size.width - 2.0 * dx, size.height - 2.0 * dy};
    }

    constexpr bool operator==(const Rect&) const = default;
};
