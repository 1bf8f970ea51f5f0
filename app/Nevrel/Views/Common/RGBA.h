#pragma once

#include <QtGlobal>

// An sRGB colour: 8-bit components and an opacity from 0 to 1 (stored as
// given, not clamped).
struct RGBA {
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;
    double alpha = 1.0;

    constexpr RGBA() = default;
    constexpr RGBA(quint8 r, quint8 g, quint8 b, double a)
        : red(r)
        , green(g)
        , blue(b)
        , alpha(a)
    {
    }
    // From 0xRRGGBB; bits above 23 are ignored.
    constexpr explicit RGBA(quint32 hex, double a = 1.0)
        : red(static_cast<quint8>((hex >> 16) & 0xFF))
        , green(static_cast<quint8>((hex >> 8) & 0xFF))
        , blue(static_cast<quint8>(hex & 0xFF))
        , alpha(a)
    {
    }

    constexpr bool operator==(const RGBA&) const = default;
};
