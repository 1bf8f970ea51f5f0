#pragma once

#include <QStringView>

// Where a popup stack stands on the screen: at which horizontal side and
// at which vertical end its columns start.
struct PopupAnchor {
    enum class Horizontal { leading, center, trailing };
    enum class Vertical { top, middle, bottom };

    Horizontal horizontal = Horizontal::trailing;
    Vertical vertical = Vertical::top;

    // The side of a stored popup position, old or new: "left", "topLeft",
    // "middleLeft" and "bottomLeft" stand on the left, everything else
    // (including unknown texts) on the right. Never centred.
    static Horizontal sideFromPositionRawValue(QStringView rawValue);

    bool operator==(const PopupAnchor&) const = default;
};
