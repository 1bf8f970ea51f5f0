#pragma once

#include "Models/RawValueTable.h"

// The symbol of a popup button.
enum class ActionIcon { door, bulb, house, bolt };

// Raw values are the case names; also the stored form.
class ActionIcons : public RawValues<ActionIcons, ActionIcon> {
public:
    static constexpr RawValueTable<ActionIcon, 4> table{{{
        {ActionIcon::door, u"door"},
        {ActionIcon::bulb, u"bulb"},
        {ActionIcon::house, u"house"},
        {ActionIcon::bolt, u"bolt"},
    }}};
    static constexpr auto allCases = table.allCases();
};

size_t qHash(ActionIcon icon, size_t seed = 0) noexcept;
