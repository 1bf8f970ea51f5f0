#include "Platform/X11KeyGrabber.h"
#include "Services/Hotkeys/GlobalHotkeyManager.h"

#include "FakeClock.h"
#include "HotkeyTestApplication.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QSignalSpy>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

using Step = CameraHotkey::HotkeyStep;
constexpr quint32 ctrl = CameraHotkey::controlMask;
constexpr quint32 alt = CameraHotkey::optionMask;
constexpr quint32 shift = CameraHotkey::shiftMask;
constexpr quint16 keyK = 40;
constexpr quint16 keyT = 17;
constexpr quint16 keyG = 5;
constexpr quint16 key1 = 18;

WebhookMapping entry(const QString& label, CameraHotkey hotkey)
{
    WebhookMapping mapping;
    mapping.label = label;
    mapping.hotkey = std::move(hotkey);
    return mapping;
}

class X11HotkeyTest : public ::testing::Test {
protected:
    // Before the members: the grabber's socket notifier needs the application.
    static void SetUpTestSuite() { ensureHotkeyTestApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(grabber.isAvailable());
        manager.start();
    }

    XTestKeyboard keyboard;
    X11KeyGrabber grabber;
    FakeClock clock;
    GlobalHotkeyManager manager{grabber, clock.function()};
    QSignalSpy opened{&manager, &GlobalHotkeyManager::openCameraRequested};
};

TEST_F(X11HotkeyTest, KeyPressesThroughTheServerOpenTheMappedCameraAlsoWithCapsLockAndNumLockOn)
{
    const QList<WebhookMapping> entries{
        entry(QStringLiteral("Garten"), CameraHotkey({Step{keyK, ctrl | alt}})),
        entry(QStringLiteral("Hof"), CameraHotkey({Step{keyT, ctrl | shift}, Step{key1, 0}}))};
    manager.sync(entries);

    keyboard.type({XK_Control_L, XK_Alt_L, XK_k});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return opened.count() == 1; }));
    EXPECT_EQ(opened.at(0).at(0).value<QUuid>(), entries.at(0).entryId);

    // Another modifier set is not the hotkey.
    keyboard.type({XK_Control_L, XK_Shift_L, XK_k});
    // Caps Lock and Num Lock on: still the same combination.
    keyboard.type({XK_Caps_Lock});
    keyboard.type({XK_Num_Lock});
    keyboard.type({XK_Control_L, XK_Alt_L, XK_k});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return opened.count() == 2; }));

    // Two steps, the second typed with Control still held.
    keyboard.type({XK_Control_L, XK_Shift_L, XK_t});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return manager.isSequencePending(); }));
    keyboard.type({XK_Control_L, XK_1});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return opened.count() == 3; }));
    EXPECT_EQ(opened.at(1).at(0).value<QUuid>(), entries.at(0).entryId);
    EXPECT_EQ(opened.at(2).at(0).value<QUuid>(), entries.at(1).entryId);
    EXPECT_FALSE(manager.isSequencePending());
    keyboard.type({XK_Num_Lock});
    keyboard.type({XK_Caps_Lock});
}

TEST_F(X11HotkeyTest, ASecondKeyOutsideItsWindowIsLeftToOtherProgramsAndEscapeEndsTheWindow)
{
    const QList<WebhookMapping> entries{
        entry(QStringLiteral("Hof"), CameraHotkey({Step{keyT, ctrl | shift}, Step{key1, 0}}))};
    manager.sync(entries);
    QSignalSpy presses(&grabber, &KeyGrabber::keyPressed);

    keyboard.type({XK_1});
    keyboard.type({XK_Control_L, XK_Shift_L, XK_t});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return manager.isSequencePending(); }));
    keyboard.type({XK_Escape});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !manager.isSequencePending(); }));
    keyboard.type({XK_1});
    // A round trip through the grabber's own connection: a stray "1" would
    // have arrived by now.
    keyboard.type({XK_Control_L, XK_Shift_L, XK_t});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return manager.isSequencePending(); }));
    EXPECT_EQ(opened.count(), 0);
    QList<quint16> pressed;
    for (const QList<QVariant>& press : presses) {
        pressed.append(press.at(0).value<quint16>());
    }
    EXPECT_EQ(pressed, (QList<quint16>{keyT, GlobalHotkeyManager::escapeKeyCode, keyT}));
}

TEST_F(X11HotkeyTest, KeypadAndFunctionKeysAreFoundByTheirSymbol)
{
    constexpr quint16 keypad1 = 83;
    constexpr quint16 f5 = 96;
    const QList<WebhookMapping> entries{entry(QStringLiteral("Garten"), CameraHotkey({Step{keypad1, ctrl}})),
                                        entry(QStringLiteral("Hof"), CameraHotkey({Step{f5, alt}}))};
    manager.sync(entries);
    keyboard.type({XK_Num_Lock});
    keyboard.type({XK_Control_L, XK_KP_1});
    keyboard.type({XK_Alt_L, XK_F5});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return opened.count() == 2; }));
    EXPECT_EQ(opened.at(0).at(0).value<QUuid>(), entries.at(0).entryId);
    EXPECT_EQ(opened.at(1).at(0).value<QUuid>(), entries.at(1).entryId);
    keyboard.type({XK_Num_Lock});
}

TEST_F(X11HotkeyTest, ACombinationAnotherProgramHoldsIsReportedAsTaken)
{
    keyboard.grab(XK_g, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    const QList<WebhookMapping> entries{entry(QStringLiteral("Garten"), CameraHotkey({Step{keyG, ctrl | alt}})),
                                        entry(QStringLiteral("Hof"), CameraHotkey({Step{keyK, ctrl | alt}}))};
    manager.sync(entries);
    EXPECT_TRUE(manager.isTaken(entries.at(0).entryId));
    EXPECT_FALSE(manager.isTaken(entries.at(1).entryId));

    keyboard.type({XK_Control_L, XK_Alt_L, XK_k});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return opened.count() == 1; }));
    EXPECT_EQ(opened.at(0).at(0).value<QUuid>(), entries.at(1).entryId);
}

// After a change of the keyboard layout the hotkey follows its letter to
// the key that now carries it, and the key that lost the letter is free.
TEST_F(X11HotkeyTest, AHotkeyIsGrabbedAgainOnItsKeyAfterALayoutChange)
{
    const QList<WebhookMapping> entries{entry(QStringLiteral("Garten"), CameraHotkey({Step{keyK, ctrl | alt}}))};
    manager.sync(entries);
    const xcb_keycode_t control = keyboard.keycode(XK_Control_L);
    const xcb_keycode_t altKey = keyboard.keycode(XK_Alt_L);
    const xcb_keycode_t wasK = keyboard.keycode(XK_k);
    const xcb_keycode_t wasJ = keyboard.keycode(XK_j);
    ASSERT_NE(wasK, wasJ);
    QSignalSpy changed(&grabber, &KeyGrabber::keyboardMapChanged);
    keyboard.swapKeys(wasK, wasJ);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return changed.count() > 0; }));
    TestEventLoop::spin(100);

    QSignalSpy presses(&grabber, &KeyGrabber::keyPressed);
    keyboard.typeCodes({control, altKey, wasJ});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return opened.count() == 1; }));
    EXPECT_EQ(opened.at(0).at(0).value<QUuid>(), entries.at(0).entryId);
    // The key that carries "j" now reaches other programs again.
    keyboard.typeCodes({control, altKey, wasK});
    keyboard.typeCodes({control, altKey, wasJ});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return opened.count() == 2; }));
    EXPECT_EQ(presses.count(), 2);
    keyboard.swapKeys(wasK, wasJ);
}

} // namespace
