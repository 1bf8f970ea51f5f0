#pragma once

// A position in screen points; the y axis points up.
struct Point {
    double x = 0.0;
    double y = 0.0;

    constexpr bool operator==(const Point&) const = default;
};
