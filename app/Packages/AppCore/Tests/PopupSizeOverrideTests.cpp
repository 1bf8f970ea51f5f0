/*
 * Checks an optional popup width and height in which a missing side means that it is worked out
 * automatically. Constructor, text field parsing, JSON and migration all reduce unusable input to
 * a missing side, so a stored side is a positive, finite number.
 */
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/PopupSizeOverride.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PopupSizeOverride, InvalidSidesBecomeAbsent)
{
    EXPECT_TRUE(PopupSizeOverride(0.0, -3.0).isAutomatic());
    EXPECT_TRUE(PopupSizeOverride(std::nan(""), INFINITY).isAutomatic());
    const PopupSizeOverride half(std::nullopt, 300.0);
    EXPECT_FALSE(half.isAutomatic());
    EXPECT_EQ(half.height(), 300.0);
}

TEST(PopupSizeOverride, ValueFromText)
{
    // The ASCII digits are collected, everything else is dropped, and at most five digits count:
    // "123456" gives 12345. A sign or decimal point is dropped too, so "-5.5" reads as 55. A
    // result of zero means no value.
    const std::pair<QString, std::optional<double>> cases[] = {
        {"1 280 pt", 1280.0},
        {"123456", 12345.0},
        {"00012", 12.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"000", std::nullopt},
        {QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92"), std::nullopt}, // full-width digits
        {"-5.5", 55.0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(PopupSizeOverride::valueFromText(text), expected) << text.toStdString();
    }
}

TEST(PopupSizeOverride, JsonIsLenientPerSide)
{
    const auto parsed = PopupSizeOverride::fromJson(*JsonRead::parse(R"({"width":"x","height":270.5})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, PopupSizeOverride(std::nullopt, 270.5));
    EXPECT_TRUE(PopupSizeOverride::fromJson(*JsonRead::parse(R"({"width":0,"height":null})"))->isAutomatic());
    EXPECT_FALSE(PopupSizeOverride::fromJson(*JsonRead::parse("[1,2]")));

    // Sides are written straight to the writer, width first, and a missing side writes no key.
    JsonWriter writer;
    PopupSizeOverride::legacyDefault().write(writer);
    EXPECT_EQ(*writer.finish(), R"({"width":480,"height":270})");
    JsonWriter empty;
    PopupSizeOverride::automatic().write(empty);
    EXPECT_EQ(*empty.finish(), "{}");
}

TEST(PopupSizeOverride, MigratedFromPlainSize)
{
    // Exactly 480 x 270, the former default, counts as never chosen and becomes automatic; one
    // point more in height keeps both sides.
    EXPECT_TRUE(PopupSizeOverride::migrated(480.0, 270.0).isAutomatic());
    EXPECT_EQ(PopupSizeOverride::migrated(480.0, 271.0), PopupSizeOverride(480.0, 271.0));
    EXPECT_EQ(PopupSizeOverride::migrated(640.0, 0.0), PopupSizeOverride(640.0, std::nullopt));
    EXPECT_EQ(PopupSizeOverride::migrated(-1.0, INFINITY), PopupSizeOverride::automatic());
}
