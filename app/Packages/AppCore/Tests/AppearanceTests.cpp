/*
 * Checks the names, labels and JSON reading of the appearance modes, and how each mode settles on
 * dark or light. Name lookup is strict and gives nothing for unknown text, while JSON reading
 * falls back to system.
 */
#include "AppCore/AppearanceMode.h"
#include "AppCore/JsonRead.h"

#include <gtest/gtest.h>

TEST(Appearance, ModeRawValuesLabelsAndLenientReading)
{
    const std::tuple<AppearanceMode, const char*, const char*> table[] = {
        {AppearanceMode::system, "system", "System"},
        {AppearanceMode::light, "light", "Hell"},
        {AppearanceMode::dark, "dark", "Dunkel"},
    };
    // Steps through allCases beside the table, so the table rows must stay in the order of that
    // array.
    int index = 0;
    for (const auto& [mode, raw, label] : table) {
        EXPECT_EQ(AppearanceModes::allCases[index++], mode);
        EXPECT_EQ(AppearanceModes::rawValue(mode), raw);
        EXPECT_EQ(AppearanceModes::label(mode), label);
        EXPECT_EQ(AppearanceModes::fromRawValue(QString(raw)), mode);
        EXPECT_EQ(AppearanceModes::fromJson(AppearanceModes::toJson(mode)), mode);
    }
    EXPECT_EQ(AppearanceModes::fromRawValue(u"Dark"), std::nullopt);

    // Besides a wrong name, this covers a number, null and an object, none of which may yield
    // anything but system.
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
    // The result is an optional, so this expects a value that is false, which differs from the
    // empty one for system.
    EXPECT_EQ(AppearanceModes::pinnedDark(AppearanceMode::light), false);
    EXPECT_EQ(AppearanceModes::pinnedDark(AppearanceMode::dark), true);
    for (const bool systemDark : {false, true}) {
        EXPECT_EQ(AppearanceModes::isDark(AppearanceMode::system, systemDark), systemDark);
        EXPECT_FALSE(AppearanceModes::isDark(AppearanceMode::light, systemDark));
        EXPECT_TRUE(AppearanceModes::isDark(AppearanceMode::dark, systemDark));
    }
}
