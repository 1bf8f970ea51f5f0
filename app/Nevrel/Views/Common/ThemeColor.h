#pragma once

#include "Views/Common/RGBA.h"

// A design colour with one value for the light and one for the dark
// appearance.
struct ThemeColor {
    RGBA light;
    RGBA dark;

    constexpr ThemeColor(RGBA lightValue, RGBA darkValue)
        : light(lightValue)
        , dark(darkValue)
    {
    }
    // Two 0xRRGGBB values, light then dark, both opaque.
    constexpr ThemeColor(quint32 lightHex, quint32 darkHex)
        : light(lightHex)
        , dark(darkHex)
    {
    }
    // The same value under both appearances.
    static constexpr ThemeColor fixed(RGBA value) { return {value, value}; }

    // The concrete colour under the appearance in effect.
    constexpr RGBA resolved(bool darkAppearance) const { return darkAppearance ? dark : light; }

    constexpr bool operator==(const ThemeColor&) const = default;
};
