#include "Views/Common/Tokens.h"

#include <gtest/gtest.h>

TEST(ThemeColor, ColourValues)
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
