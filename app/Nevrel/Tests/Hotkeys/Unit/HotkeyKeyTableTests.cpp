/*
 * Checks the translation between stored hotkey codes and what X11 and Qt report for the same keys.
 * A table of sample keys is compared in both directions, a sweep over codes 0 to 127 then checks
 * that each code with a keysym comes back from it, and further tests cover shifted symbols,
 * modifier keys and modifier masks. The tests share only constant data, so they can run in any
 * order.
 */
#include "Platform/HotkeyKeyTable.h"
#include "Platform/X11KeyGrabber.h"

#include "Models/CameraHotkey.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    quint16 keyCode;
    quint32 keysym;
    int qtKey;
    // Needed because Qt uses one key value for both blocks: Qt::Key_1 is code 18 without this flag
    // and code 83 with it.
    bool keypad;
};

// What the stored code names on the key cap, its keysym and the Qt key the
// recorder sees for it.
const KeyCase kKeyCases[] = {
    {0, XK_a, Qt::Key_A, false},
    {6, XK_z, Qt::Key_Z, false},
    {16, XK_y, Qt::Key_Y, false},
    {40, XK_k, Qt::Key_K, false},
    {18, XK_1, Qt::Key_1, false},
    {22, XK_6, Qt::Key_6, false},
    {23, XK_5, Qt::Key_5, false},
    {29, XK_0, Qt::Key_0, false},
    {36, XK_Return, Qt::Key_Return, false},
    {48, XK_Tab, Qt::Key_Tab, false},
    {49, XK_space, Qt::Key_Space, false},
    {51, XK_BackSpace, Qt::Key_Backspace, false},
    {53, XK_Escape, Qt::Key_Escape, false},
    {117, XK_Delete, Qt::Key_Delete, false},
    {76, XK_KP_Enter, Qt::Key_Enter, true},
    {83, XK_KP_1, Qt::Key_1, true},
    {122, XK_F1, Qt::Key_F1, false},
    {120, XK_F2, Qt::Key_F2, false},
    {111, XK_F12, Qt::Key_F12, false},
    {123, XK_Left, Qt::Key_Left, false},
    {126, XK_Up, Qt::Key_Up, false},
    {116, XK_Prior, Qt::Key_PageUp, false},
    {55, XK_Super_L, Qt::Key_Super_L, false},
    {56, XK_Shift_L, Qt::Key_Shift, false},
    {58, XK_Alt_L, Qt::Key_Alt, false},
    {59, XK_Control_L, Qt::Key_Control, false},
    {57, XK_Caps_Lock, Qt::Key_CapsLock, false},
};

TEST(HotkeyKeyTable, MapsStoredCodesToKeysymsAndQtKeysBothWays)
{
    for (const KeyCase& key : kKeyCases) {
        // Names the key in a failure, since the expectations below print only numbers.
        SCOPED_TRACE(CameraHotkey::keyDisplayName(key.keyCode).toStdString());
        EXPECT_EQ(HotkeyKeyTable::keysym(key.keyCode), key.keysym);
        EXPECT_EQ(HotkeyKeyTable::keyCode(key.keysym), key.keyCode);
        EXPECT_EQ(HotkeyKeyTable::keyCodeForQtKey(key.qtKey, key.keypad), key.keyCode);
    }
}

TEST(HotkeyKeyTable, EveryKnownCodeRoundTripsAndUnknownOnesHaveNoKey)
{
    int known = 0;
    for (int code = 0; code < 128; ++code) {
        if (const auto sym = HotkeyKeyTable::keysym(static_cast<quint16>(code))) {
            ++known;
            EXPECT_EQ(HotkeyKeyTable::keyCode(*sym), code) << code;
        }
    }
    // Keeps the sweep from passing on an empty table: a code without a keysym is skipped above and
    // checks nothing.
    EXPECT_GT(known, 100);
    EXPECT_EQ(HotkeyKeyTable::keysym(10), std::nullopt);
    EXPECT_EQ(HotkeyKeyTable::keysym(500), std::nullopt);
    EXPECT_EQ(HotkeyKeyTable::keyCode(XK_KP_Home), std::nullopt);
    EXPECT_EQ(HotkeyKeyTable::keyCodeForQtKey(Qt::Key_unknown), std::nullopt);
}

TEST(HotkeyKeyTable, UpperCaseLettersAndShiftedDigitsCountAsTheirKey)
{
    EXPECT_EQ(HotkeyKeyTable::keyCode(XK_K), 40);
    EXPECT_EQ(HotkeyKeyTable::keyCode(XK_A), 0);
    // Shift+1 reaches the recorder as "!" on a US keyboard.
    EXPECT_EQ(HotkeyKeyTable::keyCodeForQtKey(Qt::Key_Exclam), 18);
    // By the same layout ")" is Shift+0, so code 29. Qt reports Shift+Tab as Key_Backtab, which
    // still has to give the code of Tab, 48.
    EXPECT_EQ(HotkeyKeyTable::keyCodeForQtKey(Qt::Key_ParenRight), 29);
    EXPECT_EQ(HotkeyKeyTable::keyCodeForQtKey(Qt::Key_Backtab), 48);
    // The same Qt key on the main block and on the keypad.
    EXPECT_EQ(HotkeyKeyTable::keyCodeForQtKey(Qt::Key_Minus, false), 27);
    EXPECT_EQ(HotkeyKeyTable::keyCodeForQtKey(Qt::Key_Minus, true), 78);
}

TEST(HotkeyKeyTable, ModifierKeysAreRecognisedAsSuch)
{
    for (int qtKey : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Meta, Qt::Key_Super_L,
                      Qt::Key_Super_R, Qt::Key_CapsLock}) {
        const auto code = HotkeyKeyTable::keyCodeForQtKey(qtKey);
        // Has to stop the test here, because the next check dereferences the optional.
        ASSERT_TRUE(code) << qtKey;
        EXPECT_TRUE(CameraHotkey::isModifierKey(*code)) << qtKey;
    }
}

TEST(HotkeyKeyTable, StoredModifierMasksMapToXModifierBitsAndBack)
{
    struct Case {
        quint32 carbon;
        quint16 x;
    };
    // The bits on the right are those of X's ControlMask, Mod1Mask, ShiftMask and Mod4Mask. The
    // last case holds all four, 4 + 8 + 1 + 64 = 77, and shows that the bits are combined and not
    // just looked up one at a time.
    const Case cases[] = {
        {0, 0},
        {CameraHotkey::controlMask, 1 << 2},
        {CameraHotkey::optionMask, 1 << 3},
        {CameraHotkey::shiftMask, 1 << 0},
        {CameraHotkey::commandMask, 1 << 6},
        {CameraHotkey::controlMask | CameraHotkey::optionMask | CameraHotkey::shiftMask | CameraHotkey::commandMask,
         (1 << 2) | (1 << 3) | (1 << 0) | (1 << 6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11KeyGrabber::xModifiers(c.carbon), c.x) << c.carbon;
        EXPECT_EQ(X11KeyGrabber::carbonModifiers(c.x), c.carbon) << c.carbon;
    }
    // Caps Lock (Lock) and Num Lock (Mod2) are no part of a combination.
    EXPECT_EQ(X11KeyGrabber::carbonModifiers((1 << 1) | (1 << 4) | (1 << 2)), CameraHotkey::controlMask);
}

} // namespace
