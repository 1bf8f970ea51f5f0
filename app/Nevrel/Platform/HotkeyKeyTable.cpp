/*
 * Translates between stored key codes, X keysyms and Qt keys by searching small constant tables
 * from the front, the first match winning. One main table serves all three lookups; two further
 * tables serve Qt keys alone, where one key can arrive under several values or share its value
 * with a keypad key. There is no state to set up, and a key without a match gives an empty result
 * rather than a default, since 0 is itself a valid stored code.
 */
#include "Platform/HotkeyKeyTable.h"

#include <QtCore/qnamespace.h>

#include <X11/keysym.h>

#include <array>

namespace {

// One physical key in its three namings. Stored codes and keysyms each occur once in the table, so
// a lookup by either does not depend on row order; a new row must keep that.
struct KeyRow {
    quint16 keyCode;
    quint32 keysym;
    // Qt::Key_unknown where the row must not be found by its Qt key, as for the right Shift or the
    // keypad digits. It is the only value that repeats in this column.
    int qtKey;
};

// Stored key code, keysym (letters in lower case, as the keyboard map's first
// column holds them), Qt key.
constexpr std::array kRows{
    KeyRow{0, XK_a, Qt::Key_A},
    KeyRow{1, XK_s, Qt::Key_S},
    KeyRow{2, XK_d, Qt::Key_D},
    KeyRow{3, XK_f, Qt::Key_F},
    KeyRow{4, XK_h, Qt::Key_H},
    KeyRow{5, XK_g, Qt::Key_G},
    KeyRow{6, XK_z, Qt::Key_Z},
    KeyRow{7, XK_x, Qt::Key_X},
    KeyRow{8, XK_c, Qt::Key_C},
    KeyRow{9, XK_v, Qt::Key_V},
    KeyRow{11, XK_b, Qt::Key_B},
    KeyRow{12, XK_q, Qt::Key_Q},
    KeyRow{13, XK_w, Qt::Key_W},
    KeyRow{14, XK_e, Qt::Key_E},
    KeyRow{15, XK_r, Qt::Key_R},
    KeyRow{16, XK_y, Qt::Key_Y},
    KeyRow{17, XK_t, Qt::Key_T},
    KeyRow{18, XK_1, Qt::Key_1},
    KeyRow{19, XK_2, Qt::Key_2},
    KeyRow{20, XK_3, Qt::Key_3},
    KeyRow{21, XK_4, Qt::Key_4},
    KeyRow{22, XK_6, Qt::Key_6},
    KeyRow{23, XK_5, Qt::Key_5},
    KeyRow{24, XK_equal, Qt::Key_Equal},
    KeyRow{25, XK_9, Qt::Key_9},
    KeyRow{26, XK_7, Qt::Key_7},
    KeyRow{27, XK_minus, Qt::Key_Minus},
    KeyRow{28, XK_8, Qt::Key_8},
    KeyRow{29, XK_0, Qt::Key_0},
    KeyRow{30, XK_bracketright, Qt::Key_BracketRight},
    KeyRow{31, XK_o, Qt::Key_O},
    KeyRow{32, XK_u, Qt::Key_U},
    KeyRow{33, XK_bracketleft, Qt::Key_BracketLeft},
    KeyRow{34, XK_i, Qt::Key_I},
    KeyRow{35, XK_p, Qt::Key_P},
    KeyRow{36, XK_Return, Qt::Key_Return},
    KeyRow{37, XK_l, Qt::Key_L},
    KeyRow{38, XK_j, Qt::Key_J},
    KeyRow{39, XK_apostrophe, Qt::Key_Apostrophe},
    KeyRow{40, XK_k, Qt::Key_K},
    KeyRow{41, XK_semicolon, Qt::Key_Semicolon},
    KeyRow{42, XK_backslash, Qt::Key_Backslash},
    KeyRow{43, XK_comma, Qt::Key_Comma},
    KeyRow{44, XK_slash, Qt::Key_Slash},
    KeyRow{45, XK_n, Qt::Key_N},
    KeyRow{46, XK_m, Qt::Key_M},
    KeyRow{47, XK_period, Qt::Key_Period},
    KeyRow{48, XK_Tab, Qt::Key_Tab},
    KeyRow{49, XK_space, Qt::Key_Space},
    KeyRow{50, XK_grave, Qt::Key_QuoteLeft},
    KeyRow{51, XK_BackSpace, Qt::Key_Backspace},
    KeyRow{53, XK_Escape, Qt::Key_Escape},
    // Modifier keys: known so that pressing one alone is recognised as such.
    KeyRow{54, XK_Super_R, Qt::Key_Super_R},
    KeyRow{55, XK_Super_L, Qt::Key_Super_L},
    KeyRow{56, XK_Shift_L, Qt::Key_Shift},
    KeyRow{57, XK_Caps_Lock, Qt::Key_CapsLock},
    KeyRow{58, XK_Alt_L, Qt::Key_Alt},
    KeyRow{59, XK_Control_L, Qt::Key_Control},
    KeyRow{60, XK_Shift_R, Qt::Key_unknown},
    KeyRow{61, XK_Alt_R, Qt::Key_AltGr},
    KeyRow{62, XK_Control_R, Qt::Key_unknown},
    KeyRow{64, XK_F17, Qt::Key_F17},
    KeyRow{65, XK_KP_Decimal, Qt::Key_unknown},
    KeyRow{67, XK_KP_Multiply, Qt::Key_unknown},
    KeyRow{69, XK_KP_Add, Qt::Key_unknown},
    KeyRow{71, XK_Clear, Qt::Key_Clear},
    KeyRow{75, XK_KP_Divide, Qt::Key_unknown},
    KeyRow{76, XK_KP_Enter, Qt::Key_Enter},
    KeyRow{78, XK_KP_Subtract, Qt::Key_unknown},
    KeyRow{81, XK_KP_Equal, Qt::Key_unknown},
    KeyRow{82, XK_KP_0, Qt::Key_unknown},
    KeyRow{83, XK_KP_1, Qt::Key_unknown},
    KeyRow{84, XK_KP_2, Qt::Key_unknown},
    KeyRow{85, XK_KP_3, Qt::Key_unknown},
    KeyRow{86, XK_KP_4, Qt::Key_unknown},
    KeyRow{87, XK_KP_5, Qt::Key_unknown},
    KeyRow{88, XK_KP_6, Qt::Key_unknown},
    KeyRow{89, XK_KP_7, Qt::Key_unknown},
    KeyRow{91, XK_KP_8, Qt::Key_unknown},
    KeyRow{92, XK_KP_9, Qt::Key_unknown},
    KeyRow{96, XK_F5, Qt::Key_F5},
    KeyRow{97, XK_F6, Qt::Key_F6},
    KeyRow{98, XK_F7, Qt::Key_F7},
    KeyRow{99, XK_F3, Qt::Key_F3},
    KeyRow{100, XK_F8, Qt::Key_F8},
    KeyRow{101, XK_F9, Qt::Key_F9},
    KeyRow{103, XK_F11, Qt::Key_F11},
    KeyRow{105, XK_F13, Qt::Key_F13},
    KeyRow{106, XK_F16, Qt::Key_F16},
    KeyRow{107, XK_F14, Qt::Key_F14},
    KeyRow{109, XK_F10, Qt::Key_F10},
    KeyRow{111, XK_F12, Qt::Key_F12},
    KeyRow{113, XK_F15, Qt::Key_F15},
    KeyRow{114, XK_Help, Qt::Key_Help},
    KeyRow{115, XK_Home, Qt::Key_Home},
    KeyRow{116, XK_Prior, Qt::Key_PageUp},
    KeyRow{117, XK_Delete, Qt::Key_Delete},
    KeyRow{118, XK_F4, Qt::Key_F4},
    KeyRow{119, XK_End, Qt::Key_End},
    KeyRow{120, XK_F2, Qt::Key_F2},
    KeyRow{121, XK_Next, Qt::Key_PageDown},
    KeyRow{122, XK_F1, Qt::Key_F1},
    KeyRow{123, XK_Left, Qt::Key_Left},
    KeyRow{124, XK_Right, Qt::Key_Right},
    KeyRow{125, XK_Down, Qt::Key_Down},
    KeyRow{126, XK_Up, Qt::Key_Up},
};

// Keys that arrive under another name than the table's: the shifted digit
// row of a US keyboard, Shift-Tab, the second Super and Meta names.
struct QtAlias {
    // Compared with the Qt key as reported. Several values may lead to one code: on the keypad
    // both Key_Period and Key_Comma give 65.
    int qtKey;
    quint16 keyCode;
};

// Searched after the main table, so an entry counts only if its Qt key has no row there. The codes
// must be those of the main table: Key_Percent gives 23, the row of the digit 5.
constexpr std::array kQtAliases{
    QtAlias{Qt::Key_Exclam, 18},     QtAlias{Qt::Key_At, 19},       QtAlias{Qt::Key_NumberSign, 20},
    QtAlias{Qt::Key_Dollar, 21},     QtAlias{Qt::Key_Percent, 23},  QtAlias{Qt::Key_AsciiCircum, 22},
    QtAlias{Qt::Key_Ampersand, 26},  QtAlias{Qt::Key_Asterisk, 28}, QtAlias{Qt::Key_ParenLeft, 25},
    QtAlias{Qt::Key_ParenRight, 29}, QtAlias{Qt::Key_Backtab, 48},  QtAlias{Qt::Key_Meta, 55},
    QtAlias{Qt::Key_Hyper_L, 55},    QtAlias{Qt::Key_Hyper_R, 54},
};

// The numeric keypad, which Qt reports as the main keys plus a flag.
constexpr std::array kQtKeypad{
    QtAlias{Qt::Key_0, 82},        QtAlias{Qt::Key_1, 83},     QtAlias{Qt::Key_2, 84},      QtAlias{Qt::Key_3, 85},
    QtAlias{Qt::Key_4, 86},        QtAlias{Qt::Key_5, 87},     QtAlias{Qt::Key_6, 88},      QtAlias{Qt::Key_7, 89},
    QtAlias{Qt::Key_8, 91},        QtAlias{Qt::Key_9, 92},     QtAlias{Qt::Key_Period, 65}, QtAlias{Qt::Key_Comma, 65},
    QtAlias{Qt::Key_Asterisk, 67}, QtAlias{Qt::Key_Plus, 69},  QtAlias{Qt::Key_Slash, 75},  QtAlias{Qt::Key_Minus, 78},
    QtAlias{Qt::Key_Equal, 81},    QtAlias{Qt::Key_Enter, 76},
};

} // namespace

namespace HotkeyKeyTable {

// The codes have gaps: 10, 52 and 63, for example, have no row and give none, so callers must be
// ready for an empty result.
std::optional<quint32> keysym(quint16 keyCode)
{
    for (const KeyRow& row : kRows) {
        if (row.keyCode == keyCode) {
            return row.keysym;
        }
    }
    return std::nullopt;
}

std::optional<quint16> keyCode(quint32 sym)
{
    // Upper-case Latin letters share their key with the lower-case ones.
    if (sym >= XK_A && sym <= XK_Z) {
        // The rows hold only lower-case letters, so an upper-case keysym would match nothing. XK_Q
        // is 0x51: 0x51 - 0x41 + 0x61 = 0x71, which is XK_q, giving code 12.
        sym = sym - XK_A + XK_a;
    }
    // No keypad flag is needed here, because X gives the keypad its own keysyms: XK_5 finds 23 and
    // XK_KP_5 finds 87.
    for (const KeyRow& row : kRows) {
        if (row.keysym == sym) {
            return row.keyCode;
        }
    }
    return std::nullopt;
}

// Tries up to three tables in a fixed order: the keypad table if the flag is set, then the main
// rows, then the aliases. The order decides the result where a value occurs in more than one:
// Key_Asterisk is 67 with the flag and 28 without it.
std::optional<quint16> keyCodeForQtKey(int qtKey, bool keypad)
{
    // Must come before the searches: several rows carry Key_unknown, and the first of them would
    // turn an unrecognised key into code 60, the right Shift.
    if (qtKey == Qt::Key_unknown || qtKey == 0) {
        return std::nullopt;
    }
    // Goes first because the main rows hold the same digits: Key_5 from the keypad must give 87,
    // not 23. A keypad key missing from this table goes on to the main rows, so Key_Home gives 115
    // with or without the flag.
    if (keypad) {
        for (const QtAlias& alias : kQtKeypad) {
            if (alias.qtKey == qtKey) {
                return alias.keyCode;
            }
        }
    }
    // Left and right modifiers can share one Qt key, and then the left one is found: Key_Shift
    // gives 56 and Key_Control gives 59, never 60 or 62.
    for (const KeyRow& row : kRows) {
        if (row.qtKey == qtKey) {
            return row.keyCode;
        }
    }
    for (const QtAlias& alias : kQtAliases) {
        if (alias.qtKey == qtKey) {
            return alias.keyCode;
        }
    }
    return std::nullopt;
}

} // namespace HotkeyKeyTable
