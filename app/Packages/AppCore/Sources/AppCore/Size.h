#pragma once

// A width and height in screen points.
struct Size {
    double width = 0.0;
    double height = 0.0;

    constexpr bool operator==(const Size&) const = default;
};
