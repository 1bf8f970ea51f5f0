#pragma once

#include "Models/RawValueTable.h"

// The screen popups open on: the main screen or the one under the pointer.
enum class ScreenTarget { main, mouse };

// Raw values "main" and "mouse": also the identity and the stored form.
class ScreenTargets : public RawValues<ScreenTargets, ScreenTarget> {
public:
    static constexpr RawValueTable<ScreenTarget, 2> table{{{
        {ScreenTarget::main, u"main"},
        {ScreenTarget::mouse, u"mouse"},
    }}};
    static constexpr auto allCases = table.allCases();

    static QString id(ScreenTarget target) { return rawValue(target); }
};

size_t qHash(ScreenTarget target, size_t seed = 0) noexcept;
