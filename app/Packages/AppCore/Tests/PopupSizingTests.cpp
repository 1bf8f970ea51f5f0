/*
 * Checks the pure calculations that decide how large a popup is, which side it sits on, which
 * layout it uses and whether its talk button fits. Each is a table of inputs and expected results,
 * with the limits and invalid values included. Unusable input leads to a fixed fallback rather
 * than an error: 16:9 for an aspect, the trailing side for a position and the miniature layout for
 * a mode.
 */
#include "AppCore/PopupAnchor.h"
#include "AppCore/PopupLayoutMode.h"
#include "AppCore/PopupPillFit.h"
#include "AppCore/PopupSizing.h"

#include "GeometryPrinters.h"

#include <QJsonValue>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(PopupSizing, ValidAspect)
{
    const double fallback = PopupSizing::defaultAspect;
    // An aspect must lie strictly between 0.2 and 5. NaN, infinity and a missing value take the
    // same fallback, so later divisions by the aspect stay finite.
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, fallback},
        {2.0, 2.0},
        {4.99, 4.99},
        {0.21, 0.21},
        {5.0, fallback}, // limits excluded
        {0.2, fallback},
        {0.0, fallback},
        {-1.5, fallback},
        {std::nan(""), fallback},
        {std::numeric_limits<double>::infinity(), fallback},
    };
    for (const auto& [aspect, expected] : cases) {
        // The -99 only labels the missing aspect in a failure message.
        EXPECT_EQ(PopupSizing::validAspect(aspect), expected) << aspect.value_or(-99.0);
    }
    EXPECT_DOUBLE_EQ(fallback, 1.7777777777777777);
}

TEST(PopupSizing, Size)
{
    struct Case {
        const char* name;
        PopupSizeOverride sizeOverride;
        std::optional<double> aspect;
        Size visible;
        double margin;
        Size expected;
    };
    const Size screen{1440.0, 900.0};
    // A given side is raised to at least 40; the other follows from the aspect and is rounded,
    // without that minimum: width 30 becomes 40, and 40 / 2 gives height 20. With both sides given
    // the aspect is ignored and nothing is rounded. Automatic sizes here take 42 % of the visible
    // height: 900 gives 378, and 378 x 16 / 9 = 672. If the width is short, it rules instead: 600
    // - 2 x 20 = 560, so the height is 315. With no room left the width stops at 1, and the height
    // may round down to 0: 1 / 4 = 0.25.
    const Case cases[] = {
        {"both sides, raised to the minimum, not rounded", {30.0, 500.4}, 2.0, screen, 16.0, {40.0, 500.4}},
        {"width only, raised to the minimum", {30.0, std::nullopt}, 2.0, screen, 16.0, {40.0, 20.0}},
        {"width only, half rounds up", {45.0, std::nullopt}, 2.0, screen, 16.0, {45.0, 23.0}},
        {"width only, invalid aspect uses 16:9", {160.0, std::nullopt}, 5.0, screen, 16.0, {160.0, 90.0}},
        {"height only", {std::nullopt, 100.0}, 2.0, screen, 16.0, {200.0, 100.0}},
        {"height only, raised, 16:9", {std::nullopt, 10.0}, std::nullopt, screen, 16.0, {71.0, 40.0}},
        {"automatic", {}, std::nullopt, screen, 16.0, {672.0, 378.0}},
        {"automatic limited by width", {}, std::nullopt, {600.0, 900.0}, 20.0, {560.0, 315.0}},
        {"automatic has no minimum", {}, std::nullopt, {100.0, 50.0}, 0.0, {37.0, 21.0}},
        {"automatic, no room: width 1", {}, 4.0, {10.0, 900.0}, 20.0, {1.0, 0.0}},
        {"automatic, no room, 16:9", {}, std::nullopt, {10.0, 900.0}, 20.0, {1.0, 1.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopupSizing::size(c.sizeOverride, c.aspect, c.visible, c.margin), c.expected) << c.name;
    }
}

TEST(PopupAnchor, SideFromPositionRawValue)
{
    using H = PopupAnchor::Horizontal;
    // Four exact names give the leading side. The comparison heeds case and blanks, so "Left" and
    // "left " fall to the trailing side, as does "center", which names no side.
    const std::pair<const char*, H> cases[] = {
        {"left", H::leading},   {"topLeft", H::leading},   {"middleLeft", H::leading}, {"bottomLeft", H::leading},
        {"right", H::trailing}, {"topRight", H::trailing}, {"", H::trailing},          {"LEFT", H::trailing},
        {"Left", H::trailing},  {"center", H::trailing},   {"left ", H::trailing},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(PopupAnchor::sideFromPositionRawValue(QString::fromUtf8(raw)), expected) << raw;
    }
}

TEST(PopupLayoutMode, RawValuesLabelsAndLenientDecoding)
{
    ASSERT_EQ(PopupLayoutModes::allCases.size(), 2u);
    // The order of the list is checked as well as its content.
    EXPECT_EQ(PopupLayoutModes::allCases[0], PopupLayoutMode::miniature);
    EXPECT_EQ(PopupLayoutModes::allCases[1], PopupLayoutMode::full);
    EXPECT_EQ(PopupLayoutModes::label(PopupLayoutMode::miniature), "Miniatur");
    EXPECT_EQ(PopupLayoutModes::label(PopupLayoutMode::full), "Voll");
    for (const PopupLayoutMode mode : PopupLayoutModes::allCases) {
        // Each mode must survive being written and read. The lenient reader would hide a wrong
        // name for miniature, since unknown text gives that mode anyway; for full it would show.
        EXPECT_EQ(PopupLayoutModes::fromJson(PopupLayoutModes::toJson(mode)), mode);
    }
    EXPECT_EQ(PopupLayoutModes::toJson(PopupLayoutMode::full), QJsonValue("full"));

    // Only the exact string "full" selects the full layout. Wrong case, other types, null and a
    // missing value all end at miniature, so reading a mode cannot fail.
    const std::pair<QJsonValue, PopupLayoutMode> cases[] = {
        {QJsonValue("full"), PopupLayoutMode::full},
        {QJsonValue("miniature"), PopupLayoutMode::miniature},
        {QJsonValue("Full"), PopupLayoutMode::miniature},
        {QJsonValue(""), PopupLayoutMode::miniature},
        {QJsonValue(1), PopupLayoutMode::miniature},
        {QJsonValue(true), PopupLayoutMode::miniature},
        {QJsonValue(QJsonValue::Null), PopupLayoutMode::miniature},
        {QJsonValue(QJsonValue::Undefined), PopupLayoutMode::miniature},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(PopupLayoutModes::fromJson(value), expected) << value.toVariant().toString().toStdString();
    }
}

TEST(PopupPillFit, TalkButtonFits)
{
    struct Case {
        double popupWidth;
        int circles;
        double talkWidth;
        bool fits;
    };
    // The popup loses 20 of its width before anything is placed, so 200 leaves 180, and a tie
    // fits; 199.9 leaves 179.9 and is too narrow. At width 100 the remaining 80 holds a talk
    // button of 68 alone, but not with a circle beside it. At width 0 the rest is negative, so
    // even a button of width 0 doesn't fit.
    const Case cases[] = {
        {200.0, 2, 84.0, true}, // 180 >= 84 + 12 + 84, exactly
        {199.9, 2, 84.0, false}, {100.0, 0, 68.0, true}, {100.0, -3, 68.0, true}, // negative counts as none
        {100.0, 1, 68.0, false}, {0.0, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopupPillFit::talkButtonFits(c.popupWidth, c.circles, c.talkWidth), c.fits)
            << c.popupWidth << " " << c.circles << " " << c.talkWidth;
    }
}
