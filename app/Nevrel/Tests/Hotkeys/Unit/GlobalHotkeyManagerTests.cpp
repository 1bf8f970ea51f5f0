#include "Support/FakeKeyGrabber.h"
#include "Support/LogCapture.h"

#include "Services/Hotkeys/GlobalHotkeyManager.h"

#include "FakeClock.h"
#include "HotkeyTestApplication.h"
#include "TestEventLoop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Step = CameraHotkey::HotkeyStep;
using Mode = KeyGrabber::Modifiers;

constexpr quint32 ctrl = CameraHotkey::controlMask;
constexpr quint32 alt = CameraHotkey::optionMask;
constexpr quint32 shift = CameraHotkey::shiftMask;
constexpr quint32 cmd = CameraHotkey::commandMask;
constexpr quint16 keyK = 40;
constexpr quint16 keyT = 17;
constexpr quint16 key1 = 18;
constexpr quint16 key2 = 19;
constexpr quint16 keyA = 0;
constexpr quint16 keyF = 3;

WebhookMapping entry(const QString& label, std::optional<CameraHotkey> hotkey)
{
    WebhookMapping mapping;
    mapping.label = label;
    mapping.hotkey = std::move(hotkey);
    return mapping;
}

CameraHotkey oneStep(quint16 key, quint32 modifiers)
{
    return CameraHotkey({Step{key, modifiers}});
}

CameraHotkey twoSteps(quint16 first, quint32 modifiers, quint16 second, quint32 secondModifiers = 0)
{
    return CameraHotkey({Step{first, modifiers}, Step{second, secondModifiers}});
}

class GlobalHotkeyManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureHotkeyTestApplication(); }

    // Syncs and records every camera the manager asks to open.
    void load(const QList<WebhookMapping>& mappings)
    {
        entries = mappings;
        manager.start();
        manager.sync(entries);
    }
    QUuid idOf(int index) const { return entries.at(index).entryId; }

    FakeKeyGrabber grabber;
    FakeClock clock;
    GlobalHotkeyManager manager{grabber, clock.function()};
    QSignalSpy opened{&manager, &GlobalHotkeyManager::openCameraRequested};
    QList<WebhookMapping> entries;
};

QUuid openedId(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).value<QUuid>();
}

TEST_F(GlobalHotkeyManagerTest, GrabsOnlyTheRegisteredCombinationsWithDuplicatesLoggedAndSequencesSharingAFirstStep)
{
    LogCapture log;
    load({
        entry(QStringLiteral("Ohne"), std::nullopt),
        entry(QStringLiteral("Garten"), oneStep(keyA, ctrl | cmd)),
        entry(QStringLiteral("Einfahrt"), oneStep(keyA, ctrl | cmd)),
        // Stored with three steps: behaves as its first two, the second's modifiers dropped.
        entry(QStringLiteral("Hof"), CameraHotkey({Step{keyT, alt | shift}, Step{keyF, cmd}, Step{keyA, 0}})),
        // The same sequence but for the second key's modifiers: a duplicate.
        entry(QStringLiteral("Tor"), twoSteps(keyT, alt | shift, keyF)),
        entry(QStringLiteral("Keller"), twoSteps(keyT, alt | shift, key2)),
    });

    // One grab per one-step hotkey and one per distinct first step; no
    // second key is grabbed before its first step.
    EXPECT_EQ(grabber.grabs, (QList<FakeKeyGrabber::Grab>{{Step{keyA, ctrl | cmd}, Mode::exact},
                                                          {Step{keyT, alt | shift}, Mode::exact}}));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Duplicate hotkey")),
              (QStringList{QString::fromUtf8("Duplicate hotkey Strg+Super+A for camera Einfahrt; skipping."),
                           QString::fromUtf8("Duplicate hotkey Alt+Umschalt+T, F for camera Tor; skipping.")}));

    // Only the earlier entry opens on the shared combination.
    ASSERT_TRUE(grabber.press(keyA, ctrl | cmd));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(openedId(opened, 0), idOf(1));

    // Each second key of the shared first step opens its own camera.
    ASSERT_TRUE(grabber.press(keyT, alt | shift));
    ASSERT_TRUE(grabber.press(keyF, 0));
    ASSERT_TRUE(grabber.press(keyT, alt | shift));
    ASSERT_TRUE(grabber.press(key2, 0));
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(openedId(opened, 1), idOf(3));
    EXPECT_EQ(openedId(opened, 2), idOf(5));

    EXPECT_EQ(GlobalHotkeyManager::normalised(CameraHotkey()), CameraHotkey());
}

TEST_F(GlobalHotkeyManagerTest, SecondKeysAreGrabbedOnlyDuringTheirWindowAndMatchWhateverModifiersAreHeld)
{
    load({entry(QStringLiteral("Hof"), twoSteps(keyK, cmd, key1))});
    EXPECT_FALSE(grabber.press(key1, cmd)) << "second key must not be grabbed outside the window";

    ASSERT_TRUE(grabber.press(keyK, cmd));
    EXPECT_TRUE(manager.isSequencePending());
    EXPECT_TRUE(grabber.isGrabbed(key1, 0, Mode::any));
    EXPECT_TRUE(grabber.isGrabbed(GlobalHotkeyManager::escapeKeyCode, 0, Mode::any));

    // Command still held with the second key.
    clock.advance(1.9);
    ASSERT_TRUE(grabber.press(key1, cmd));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(openedId(opened, 0), idOf(0));

    // The window is over: the second key and Escape go back to other programs,
    // the first step stays grabbed.
    EXPECT_FALSE(manager.isSequencePending());
    EXPECT_FALSE(grabber.press(key1, 0));
    EXPECT_FALSE(grabber.press(GlobalHotkeyManager::escapeKeyCode, 0));
    EXPECT_TRUE(grabber.isGrabbed(keyK, cmd));
}

TEST_F(GlobalHotkeyManagerTest, TheWindowEndsTwoSecondsAfterTheFirstStepOrOnEscapeAndARepeatedFirstStepRestartsIt)
{
    load({entry(QStringLiteral("Hof"), twoSteps(keyK, cmd, key1))});

    // Escape cancels.
    ASSERT_TRUE(grabber.press(keyK, cmd));
    ASSERT_TRUE(grabber.press(GlobalHotkeyManager::escapeKeyCode, 0));
    EXPECT_FALSE(manager.isSequencePending());
    EXPECT_FALSE(grabber.press(key1, 0));

    // At 2.0 s the second key comes too late (the injected clock decides even
    // when the window timer has not fired yet).
    ASSERT_TRUE(grabber.press(keyK, cmd));
    clock.advance(2.0);
    EXPECT_TRUE(grabber.press(key1, 0));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_FALSE(manager.isSequencePending());

    // Pressing the first step again starts a fresh window.
    ASSERT_TRUE(grabber.press(keyK, cmd));
    clock.advance(1.5);
    ASSERT_TRUE(grabber.press(keyK, cmd));
    clock.advance(1.5);
    ASSERT_TRUE(grabber.press(key1, 0));
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(GlobalHotkeyManagerTest, TheWindowTimerReleasesTheSecondKeys)
{
    load({entry(QStringLiteral("Hof"), twoSteps(keyK, cmd, key1))});
    ASSERT_TRUE(grabber.press(keyK, cmd));
    ASSERT_TRUE(grabber.isGrabbed(key1, 0, Mode::any));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !grabber.isGrabbed(key1, 0, Mode::any); }));
    EXPECT_FALSE(manager.isSequencePending());
    EXPECT_TRUE(grabber.isGrabbed(keyK, cmd));
}

TEST_F(GlobalHotkeyManagerTest, AOneStepHotkeyOnASecondKeyIsGrabbedAgainAfterTheWindow)
{
    // Releasing "1 with any modifiers" at the end of the window also drops
    // the exact grab of ⌃1, which must come back.
    load({entry(QStringLiteral("Hof"), twoSteps(keyK, cmd, key1)), entry(QStringLiteral("Tor"), oneStep(key1, ctrl))});
    ASSERT_TRUE(grabber.press(keyK, cmd));
    ASSERT_TRUE(grabber.press(GlobalHotkeyManager::escapeKeyCode, 0));
    EXPECT_TRUE(grabber.isGrabbed(key1, ctrl));
    ASSERT_TRUE(grabber.press(key1, ctrl));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(openedId(opened, 0), idOf(1));
}

TEST_F(GlobalHotkeyManagerTest, ACombinationAnotherProgramHoldsIsLoggedAndReportedAsTakenWithoutHarmingTheOthers)
{
    LogCapture log;
    grabber.heldElsewhere = {Step{keyA, ctrl | alt}};
    QSignalSpy takenChanged(&manager, &GlobalHotkeyManager::takenChanged);
    load({
        entry(QStringLiteral("Garten"), oneStep(keyA, ctrl | alt)),
        entry(QStringLiteral("Hof"), twoSteps(keyA, ctrl | alt, key1)),
        entry(QStringLiteral("Tor"), oneStep(keyK, ctrl | alt)),
    });

    EXPECT_TRUE(manager.isTaken(idOf(0)));
    EXPECT_TRUE(manager.isTaken(idOf(1)));
    EXPECT_FALSE(manager.isTaken(idOf(2)));
    EXPECT_EQ(manager.conflictMessage(idOf(0)),
              QString::fromUtf8("Diese Tastenkombination ist schon von einem anderen Programm belegt."));
    EXPECT_TRUE(manager.conflictMessage(idOf(2)).isEmpty());
    EXPECT_EQ(takenChanged.count(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Failed to register hotkey step: ")),
              (QStringList{QStringLiteral("Failed to register hotkey step: 10"),
                           QStringLiteral("Failed to register hotkey step: 10")}));

    ASSERT_TRUE(grabber.press(keyK, ctrl | alt));
    EXPECT_EQ(opened.count(), 1);

    // The other program lets go; the next sync clears the report.
    grabber.heldElsewhere.clear();
    manager.sync(entries);
    EXPECT_FALSE(manager.isTaken(idOf(0)));
    EXPECT_EQ(takenChanged.count(), 2);
}

TEST_F(GlobalHotkeyManagerTest, AFirstStepEqualToAnotherCamerasOneStepHotkeyIsRefusedAndLogged)
{
    LogCapture log;
    load(
        {entry(QStringLiteral("Garten"), oneStep(keyK, cmd)), entry(QStringLiteral("Hof"), twoSteps(keyK, cmd, key1))});
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Failed to register hotkey step: ")),
              QStringList{QStringLiteral("Failed to register hotkey step: -3")});
    EXPECT_FALSE(manager.isTaken(idOf(1)));
    ASSERT_TRUE(grabber.press(keyK, cmd));
    EXPECT_FALSE(manager.isSequencePending());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(openedId(opened, 0), idOf(0));
}

TEST_F(GlobalHotkeyManagerTest, SyncReplacesEveryGrabAndStopReleasesAll)
{
    load({entry(QStringLiteral("Garten"), oneStep(keyA, ctrl)),
          entry(QStringLiteral("Hof"), twoSteps(keyK, cmd, key1))});
    ASSERT_TRUE(grabber.press(keyK, cmd));

    // A change of the entries ends the pending window and re-grabs.
    entries[0].hotkey = oneStep(keyF, ctrl);
    manager.sync(entries);
    EXPECT_FALSE(manager.isSequencePending());
    EXPECT_EQ(grabber.grabs,
              (QList<FakeKeyGrabber::Grab>{{Step{keyF, ctrl}, Mode::exact}, {Step{keyK, cmd}, Mode::exact}}));
    EXPECT_FALSE(grabber.press(keyA, ctrl));
    ASSERT_TRUE(grabber.press(keyF, ctrl));
    EXPECT_EQ(opened.count(), 1);

    manager.stop();
    EXPECT_TRUE(grabber.grabs.isEmpty());
    emit grabber.keyPressed(keyF, ctrl);
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(GlobalHotkeyManagerTest, WithoutAKeyboardToGrabNothingIsTriedAndThatIsLoggedOnce)
{
    LogCapture log;
    grabber.available = false;
    load({entry(QStringLiteral("Garten"), oneStep(keyA, ctrl))});
    manager.sync(entries);
    EXPECT_EQ(grabber.grabCalls, 0);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Global hotkeys unavailable")).size(), 1);
}

// While the recorder records, every combination reaches it, a pending
// sequence included; afterwards the hotkeys work again, with the entries
// that changed meanwhile.
TEST_F(GlobalHotkeyManagerTest, WhileSuspendedNothingIsGrabbedAndResumingGrabsTheLatestEntries)
{
    load({entry(QStringLiteral("Garten"), oneStep(keyA, ctrl)),
          entry(QStringLiteral("Hof"), twoSteps(keyT, alt, key1))});
    ASSERT_TRUE(grabber.press(keyT, alt));
    ASSERT_TRUE(manager.isSequencePending());

    manager.setSuspended(true);
    EXPECT_FALSE(manager.isSequencePending());
    EXPECT_TRUE(grabber.grabs.isEmpty());
    EXPECT_FALSE(grabber.press(keyA, ctrl));
    EXPECT_FALSE(grabber.press(key1, 0));
    // The recorder stored a new hotkey for the first camera.
    entries[0].hotkey = oneStep(keyK, ctrl);
    manager.sync(entries);
    EXPECT_TRUE(grabber.grabs.isEmpty());

    manager.setSuspended(false);
    EXPECT_TRUE(grabber.press(keyK, ctrl));
    EXPECT_FALSE(grabber.press(keyA, ctrl));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(openedId(opened, 0), idOf(0));

    // Stopped while suspended, nothing comes back.
    manager.setSuspended(true);
    manager.stop();
    manager.setSuspended(false);
    EXPECT_TRUE(grabber.grabs.isEmpty());
}

} // namespace
