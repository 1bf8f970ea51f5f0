#include "AppCore/AppearanceMode.h"
#include "AppCore/JsonRead.h"
#include "AppCore/Tokens.h"

#include <gtest/gtest.h>

TEST(Appearance, ModeRawValuesLabelsAndLenientReading)
{
    const std::tuple<AppearanceMode, const char*, const char*> table[] = {
        {AppearanceMode::system, "system", "System"},
        {AppearanceMode::light, "light", "Hell"},
        {AppearanceMode::dark, "dark", "Dunkel"},
    };
    int index = 0;
    for (const auto& [mode, raw, label] : table) {
        EXPECT_EQ(AppearanceModes::allCases[index++], mode);
        EXPECT_EQ(AppearanceModes::rawValue(mode), raw);
        EXPECT_EQ(AppearanceModes::label(mode), label);
        EXPECT_EQ(AppearanceModes::fromRawValue(QString(raw)), mode);
        EXPECT_EQ(AppearanceModes::fromJson(AppearanceModes::toJson(mode)), mode);
    }
    EXPECT_EQ(AppearanceModes::fromRawValue(u"Dark"), std::nullopt);

    const std::pair<const char*, AppearanceMode> reads[] = {
        {R"("dark")", AppearanceMode::dark},
        {R"("Dark")", AppearanceMode::system},
        {"1", AppearanceMode::system},
        {"null", AppearanceMode::system},
        {R"({"mode":"dark"})", AppearanceMode::system},
    };
    for (const auto& [text, expected] : reads) {
        EXPECT_EQ(AppearanceModes::fromJson(*JsonRead::parse(QByteArrayView(text))), expected) << text;
    }
}

TEST(Appearance, SystemFollowsTheDesktopOthersPinIt)
{
    EXPECT_EQ(AppearanceModes::pinnedDark(AppearanceMode::system), std::nullopt);
    EXPECT_EQ(AppearanceModes::pinnedDark(AppearanceMode::light), false);
    EXPECT_EQ(AppearanceModes::pinnedDark(AppearanceMode::dark), true);
    for (const bool systemDark : {false, true}) {
        EXPECT_EQ(AppearanceModes::isDark(AppearanceMode::system, systemDark), systemDark);
        EXPECT_FALSE(AppearanceModes::isDark(AppearanceMode::light, systemDark));
        EXPECT_TRUE(AppearanceModes::isDark(AppearanceMode::dark, systemDark));
    }
}

TEST(Appearance, ColourValues)
{
    constexpr RGBA accent(0x4B3FD1);
    EXPECT_EQ(accent, RGBA(75, 63, 209, 1.0));
    EXPECT_EQ(RGBA(0xFF4B3FD1u, 0.5), RGBA(75, 63, 209, 0.5));
    EXPECT_EQ(RGBA(0x123456, 1.7).alpha, 1.7); // stored as given

    constexpr ThemeColor pair(0x4B3FD1, 0x5B4FE0);
    EXPECT_EQ(pair.light.alpha, 1.0);
    EXPECT_EQ(pair.dark.alpha, 1.0);
    EXPECT_EQ(pair.resolved(false), accent);
    EXPECT_EQ(pair.resolved(true), RGBA(0x5B4FE0));
    EXPECT_EQ(Tokens::accent, pair);

    const RGBA translucent(0x000000, 0.14);
    EXPECT_EQ(ThemeColor::fixed(translucent).resolved(false), translucent);
    EXPECT_EQ(ThemeColor::fixed(translucent).resolved(true), translucent);

    // Equal components with a different alpha are different colours.
    EXPECT_NE(ThemeColor(RGBA(0x000000, 0.14), RGBA(0x000000, 0.4)),
              ThemeColor(RGBA(0x000000, 0.14), RGBA(0x000000, 0.41)));
    EXPECT_EQ(Tokens::segShadow.resolved(true), RGBA(0, 0, 0, 0.4));
    EXPECT_EQ(Tokens::pill.resolved(false), RGBA(0xFA, 0xFA, 0xFC, 0.9));
    // Tokens with equal values stay separate names of the same colour.
    EXPECT_EQ(Tokens::chipBorder, Tokens::dotOff);
}
