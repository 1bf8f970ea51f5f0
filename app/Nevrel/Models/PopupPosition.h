#pragma once

#include "Models/RawValueTable.h"

// The screen side popups open on.
enum class PopupPosition { left, right };

// Raw values "left" and "right". The stored form differs: see fromJson.
class PopupPositions : public RawValues<PopupPositions, PopupPosition> {
public:
    static constexpr RawValueTable<PopupPosition, 2> table{{{
        {PopupPosition::left, u"left"},
        {PopupPosition::right, u"right"},
    }}};
    static constexpr auto allCases = table.allCases();

    // Stored as "topLeft" / "topRight". Reading never fails: the older
    // "left", "middleLeft" and "bottomLeft" are left too, every other text
    // and any value that is not text is right.
    static PopupPosition fromJson(const QJsonValue& value);
    static QString jsonText(PopupPosition position);
};

size_t qHash(PopupPosition position, size_t seed = 0) noexcept;
