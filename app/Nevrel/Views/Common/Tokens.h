/*
 * Pairs each named colour with a light and a dark value, as constants fixed at compile time.
 * Nothing here knows which appearance is in effect: the caller passes it to
 * ThemeColor::resolved(), and has to ask again when it changes. Entries written as two plain
 * numbers are opaque, while those built from RGBA carry an opacity of their own.
 */
#pragma once

#include "Views/Common/ThemeColor.h"

// The named colours every view draws with.
class Tokens {
public:
    static constexpr ThemeColor page{0xDCDDE6, 0x121318};
    // Theme::tokenPalette() hands this to standard widgets too, as it does bar, group, fg, muted,
    // accent, border, field and chipBorder, so a change reaches beyond the views that name the
    // token.
    static constexpr ThemeColor win{0xFBFBFD, 0x26262C};
    static constexpr ThemeColor bar{0xF3F3F7, 0x2C2C33};
    static constexpr ThemeColor side{0xF2F2F6, 0x222227};
    static constexpr ThemeColor group{0xFFFFFF, 0x2E2E35};
    static constexpr ThemeColor fg{0x1D1D1F, 0xEDEDF2};
    static constexpr ThemeColor muted{0x55555F, 0xABABB7};
    static constexpr ThemeColor accent{0x4B3FD1, 0x5B4FE0};
    static constexpr ThemeColor accSoft{0xECEAFB, 0x312C5C};
    static constexpr ThemeColor accText{0x3528A8, 0xC3BDFF};
    static constexpr ThemeColor border{0xDEDEE6, 0x3B3B45};
    static constexpr ThemeColor field{0xFFFFFF, 0x1C1C21};
    static constexpr ThemeColor ok{0x1C6B30, 0x86E3A6};
    static constexpr ThemeColor okBg{0xE3F5E8, 0x1F3A2A};
    static constexpr ThemeColor segBg{0xE8E8EE, 0x1C1C21};
    static constexpr ThemeColor segOn{0xFFFFFF, 0x3E3E48};
    // Black in both appearances, at 14 and 40 percent. QColor::name() without an argument drops
    // the opacity, so a translucent token needs another way into a style sheet.
    static constexpr ThemeColor segShadow{RGBA(0x000000, 0.14), RGBA(0x000000, 0.4)};
    static constexpr ThemeColor chipOff{0xFFFFFF, 0x34343C};
    static constexpr ThemeColor chipBorder{0xC9C9D6, 0x4A4A55};
    static constexpr ThemeColor naFg{0x7A7A86, 0x8A8A97};
    static constexpr ThemeColor toggleOff{0xD1D1D8, 0x4A4A55};
    static constexpr ThemeColor btn2{0xEFEFF4, 0x34343C};
    static constexpr ThemeColor scrim{RGBA(0x1E1E32, 0.18), RGBA(0x000000, 0.42)};
    static constexpr ThemeColor tabOn{0xE4E2F8, 0x3A3566};
    static constexpr ThemeColor mainBorder{0xD9D9E3, 0x3B3B45};
    static constexpr ThemeColor mainChipOff{0xFFFFFF, 0x2E2E35};
    static constexpr ThemeColor menu{0xFBFBFD, 0x2B2B31};
    static constexpr ThemeColor dotOff{0xC9C9D6, 0x4A4A55};
    static constexpr ThemeColor dropBorder{0xB8B2F2, 0x6D63D9};
    static constexpr ThemeColor pill{RGBA(0xFAFAFC, 0.9), RGBA(0x141518, 0.84)};
    static constexpr ThemeColor pillRing{RGBA(0x000000, 0.08), RGBA(0xFFFFFF, 0.1)};
    static constexpr ThemeColor pillBtn{0xE6E6EE, 0x3A3B42};
    static constexpr ThemeColor pillFg{0x1D1D1F, 0xEDEDF0};
    // Both values are equal, so it looks the same in either appearance, as do white, statusGreen,
    // stripeA, stripeB and popupRing.
    static constexpr ThemeColor overlay{RGBA(0x000000, 0.62), RGBA(0x000000, 0.62)};
    static constexpr ThemeColor white{0xFFFFFF, 0xFFFFFF};
    static constexpr ThemeColor statusGreen{0x34C759, 0x34C759};
    static constexpr ThemeColor stripeA{0x2A2D36, 0x2A2D36};
    static constexpr ThemeColor stripeB{0x30343E, 0x30343E};
    static constexpr ThemeColor popupRing{RGBA(0xFFFFFF, 0.1), RGBA(0xFFFFFF, 0.1)};
    static constexpr ThemeColor danger{0xD70015, 0xFF6961};
    // The ring around a control that has the keyboard focus.
    static constexpr ThemeColor focusRing{0x4B3FD1, 0x9D94FF};
};
