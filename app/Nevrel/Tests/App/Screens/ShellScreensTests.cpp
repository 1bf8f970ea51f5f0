// The running application on a private X server: key presses come through
// the server as a person's do, windows are shown and photographed.
#include "RunningShell.h"

#include "AppCore/AppearanceMode.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Help/HelpView.h"
#include "Views/Popup/PopupController.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/HotkeyRecorder.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Tray/StatusMenu.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"
#include "Views/Tray/TrayHost.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// The two masks are combined with a bitwise or, so ctrl | alt is the modifier part of a step that
// needs both keys held, and 0 is a step typed without modifiers.
constexpr quint32 ctrl = CameraHotkey::controlMask;
constexpr quint32 alt = CameraHotkey::optionMask;
// Key codes as a HotkeyStep stores them, not X keysyms: the tests type XK_h or XK_g through the
// server and expect keyH or keyG in the stored mapping.
constexpr quint16 keyH = 4;
constexpr quint16 keyG = 5;

WebhookMapping camera(const QString& label, std::optional<CameraHotkey> hotkey)
{
    WebhookMapping mapping;
    mapping.label = label;
    // Any stream address opens a popup; it need not answer.
    mapping.rtspsURL = QStringLiteral("rtsps://127.0.0.1:9/") + label.toLower();
    mapping.hotkey = std::move(hotkey);
    return mapping;
}

// Searches the application's top-level widgets afresh on each call and returns the first visible
// settings window, or nullptr when there is none. Hidden ones are passed over, and the caller does
// not own the result.
SettingsWindow* settingsWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<SettingsWindow*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// Opens the settings from the tray menu on the page of the camera named so.
HotkeyRecorder* openCameraPage(RunningShell& running, const QString& name)
{
    running.chooseMenuEntry(QStringLiteral("Einstellungen…"));
    SettingsWindow* settings = settingsWindow();
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // pointer. The failure is recorded here, and the nullptr makes the caller's own ASSERT_NE end
    // the test.
    EXPECT_NE(settings, nullptr);
    if (settings == nullptr) {
        return nullptr;
    }
    // The cameras tab is clicked before the rows are searched, so that the row is picked and
    // clicked with its page in front.
    for (SettingsTabButton* tab : settings->findChildren<SettingsTabButton*>()) {
        if (tab->tab() == SettingsTab::cameras) {
            RunningShell::click(*tab);
        }
    }
    CameraSidebarRow* row = nullptr;
    // The loop does not stop at a match, so of two cameras with the same name the last row found
    // would be used. Tests therefore give their cameras distinct labels.
    for (CameraSidebarRow* candidate : settings->findChildren<CameraSidebarRow*>()) {
        if (candidate->nameText() == name) {
            row = candidate;
        }
    }
    EXPECT_NE(row, nullptr);
    if (row == nullptr) {
        return nullptr;
    }
    RunningShell::click(*row);
    HotkeyRecorder* recorder = nullptr;
    // The page may take some turns of the event loop to appear, so the search is repeated until a
    // recorder is visible. If the wait runs out, recorder is still nullptr and is returned as
    // such.
    TestEventLoop::waitUntil([&] {
        for (HotkeyRecorder* candidate : settings->findChildren<HotkeyRecorder*>()) {
            if (candidate->isVisible()) {
                recorder = candidate;
            }
        }
        return recorder != nullptr;
    });
    return recorder;
}

class ShellScreensTest : public ::testing::Test {
protected:
    // Widgets need an application object, so it is set up once before the first test of the suite.
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }
};

// Recording a combination another camera opens: while the recorder records
// the keys reach it instead of opening that camera, and the page then says
// which cameras share the combination.
TEST_F(ShellScreensTest, TheRecorderRecordsAnotherCamerasCombinationAndNamesTheCamerasThatShareIt)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    XTestKeyboard keyboard;
    // The callback fills the settings for the shell. The order matters below: Einfahrt is entry 0
    // and holds the combination, Garten is entry 1 and has none.
    RunningShell running([](SettingsStore& settings) {
        settings.setMappings(
            {camera(QStringLiteral("Einfahrt"), CameraHotkey({CameraHotkey::HotkeyStep{keyH, ctrl | alt}})),
             camera(QStringLiteral("Garten"), std::nullopt)});
    });
    HotkeyRecorder* recorder = openCameraPage(running, QStringLiteral("Garten"));
    ASSERT_NE(recorder, nullptr);
    SettingsWindow& settings = *settingsWindow();
    settings.activateWindow();
    // Activation is asynchronous under X11, and typed keys go to whichever window has the focus,
    // so nothing may be typed before the window is really active.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return settings.isActiveWindow(); }));

    RunningShell::click(recorder->keyField());
    ASSERT_TRUE(recorder->controller().isRecording());
    recorder->keyField().setFocus();
    keyboard.type({XK_Control_L, XK_Alt_L, XK_h});
    // The keys come back through the X server as events, so the step is awaited before Return is
    // sent. On failure the text in the key field shows how far the recording got.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return recorder->controller().recordedFirstStep().has_value(); }))
        << recorder->controller().keyText().toStdString();
    // Return ends the recording and is not recorded as a further step, as the comparison with a
    // one-step hotkey below proves.
    keyboard.type({XK_Return});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !recorder->controller().isRecording(); }));

    // The duplicate is stored, not refused: both cameras now hold the same combination, and the
    // page only reports it.
    EXPECT_EQ(running.settings().mappings().at(1).hotkey, CameraHotkey({CameraHotkey::HotkeyStep{keyH, ctrl | alt}}));
    EXPECT_EQ(recorder->controller().keyText(), QStringLiteral("Strg+Alt+H"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        return recorder->messageLabel().text() ==
               QStringLiteral("Dieses Tastenkürzel haben mehrere Kameras: Einfahrt, Garten.");
    })) << recorder->messageLabel().text().toStdString();
    ScreenGrab::save(ScreenGrab::grab(settings), QStringLiteral("hotkey-shared-with-another-camera"));

    // Recording ended: the combination opens the first camera again.
    keyboard.type({XK_Control_L, XK_Alt_L, XK_h});
    // Two cameras share the combination, yet one popup is expected. A popup opened by the earlier
    // typing, during the recording, would disturb this count.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return running.shell().popups()->popupCount() == 1; }));
}

// A combination another program holds: the camera's hotkey row says so.
TEST_F(ShellScreensTest, AHotkeyAnotherProgramHoldsIsShownAsTakenOnTheCamerasPage)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    XTestKeyboard other;
    // The grab has to be in place before the shell starts: X11 refuses a second client the same
    // key grab, and that refusal is what the row reports. The keyboard is also declared first, so
    // it outlives the shell.
    other.grab(XK_g, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    RunningShell running([](SettingsStore& settings) {
        settings.setMappings(
            {camera(QStringLiteral("Garten"), CameraHotkey({CameraHotkey::HotkeyStep{keyG, ctrl | alt}}))});
    });
    HotkeyRecorder* recorder = openCameraPage(running, QStringLiteral("Garten"));
    ASSERT_NE(recorder, nullptr);
    // No wait here, unlike after a recording: the message must already be there once the page is
    // open.
    EXPECT_EQ(recorder->messageLabel().text(),
              QStringLiteral("Diese Tastenkombination ist schon von einem anderen Programm belegt."));
    EXPECT_TRUE(recorder->messageLabel().isVisible());
    ScreenGrab::save(ScreenGrab::grab(*settingsWindow()), QStringLiteral("hotkey-held-by-another-program"));
}

// Recording a combination another program holds: the recorder says so as
// soon as the recording ends, as it does for another camera's combination.
TEST_F(ShellScreensTest, RecordingACombinationAnotherProgramHoldsSaysSoAtOnce)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    XTestKeyboard other;
    other.grab(XK_g, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    // A second keyboard object does the typing, apart from the one that holds the grab.
    XTestKeyboard keyboard;
    RunningShell running(
        [](SettingsStore& settings) { settings.setMappings({camera(QStringLiteral("Garten"), std::nullopt)}); });
    HotkeyRecorder* recorder = openCameraPage(running, QStringLiteral("Garten"));
    ASSERT_NE(recorder, nullptr);
    SettingsWindow& settings = *settingsWindow();
    settings.activateWindow();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return settings.isActiveWindow(); }));

    RunningShell::click(recorder->keyField());
    ASSERT_TRUE(recorder->controller().isRecording());
    recorder->keyField().setFocus();
    keyboard.type({XK_Control_L, XK_Alt_L, XK_g});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return recorder->controller().recordedFirstStep().has_value(); }))
        << recorder->controller().keyText().toStdString();
    keyboard.type({XK_Return});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !recorder->controller().isRecording(); }));
    // The combination is saved although another program holds it; the message below informs and
    // does not undo the recording.
    EXPECT_EQ(running.settings().mappings().at(0).hotkey, CameraHotkey({CameraHotkey::HotkeyStep{keyG, ctrl | alt}}));

    // Text and visibility are awaited together, since a label can carry the right text while still
    // hidden.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] {
        return recorder->messageLabel().isVisible() &&
               recorder->messageLabel().text() ==
                   QStringLiteral("Diese Tastenkombination ist schon von einem anderen Programm belegt.");
    })) << recorder->messageLabel().text().toStdString();
    ScreenGrab::save(ScreenGrab::grab(settings), QStringLiteral("hotkey-recorded-held-by-another-program"));
}

// In a Wayland session grabbed keys reach the program only while one of its
// windows is active: a two-step hotkey's row says that it needs an X11
// session.
TEST_F(ShellScreensTest, InAWaylandSessionATwoStepHotkeysRowSaysItNeedsAnX11Session)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    // The value is kept as bytes so that an unset variable, a null array, can be told from one
    // that was set. The guard below then removes it instead of leaving it behind empty.
    const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    // Set before the shell is built, so that the shell finds it from its start. The Qt application
    // already runs on X11 by then, so its own platform does not change.
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    // Declared before the shell, the guard runs after the shell is destroyed, and also when an
    // ASSERT leaves the test early. Without it later tests in this process would inherit the
    // Wayland setting.
    const auto restore = qScopeGuard([&] {
        if (waylandDisplay.isNull()) {
            qunsetenv("WAYLAND_DISPLAY");
        } else {
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
        }
    });
    // A two-step hotkey: Ctrl+Alt+H first, then G with no modifiers.
    RunningShell running([](SettingsStore& settings) {
        settings.setMappings(
            {camera(QStringLiteral("Einfahrt"),
                    CameraHotkey({CameraHotkey::HotkeyStep{keyH, ctrl | alt}, CameraHotkey::HotkeyStep{keyG, 0}}))});
    });
    HotkeyRecorder* sequence = openCameraPage(running, QStringLiteral("Einfahrt"));
    ASSERT_NE(sequence, nullptr);
    // Only the fragment that names the session type is compared, so the rest of the sentence can
    // be reworded without breaking the test.
    EXPECT_TRUE(sequence->messageLabel().text().contains(QStringLiteral("X11-Sitzung")))
        << sequence->messageLabel().text().toStdString();
    EXPECT_TRUE(sequence->messageLabel().isVisible());
}

// Pictures of the windows this application shows without a tray host and
// of the dark tray menu, for a person to look at.
TEST_F(ShellScreensTest, ThePanelWithoutATrayTheTipsAndTheDarkMenu)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    // With a tray host present the situation under test does not exist, so the test is skipped,
    // not failed.
    if (TrayHost::isAvailable()) {
        GTEST_SKIP() << "this display shows tray icons";
    }
    RunningShell running(
        [](SettingsStore& settings) {
            settings.setAppearance(AppearanceMode::dark);
            settings.setMappings(
                {camera(QStringLiteral("Einfahrt"), std::nullopt), camera(QStringLiteral("Garten"), std::nullopt)});
        },
        true);
    TrayController& tray = *running.shell().tray();
    // The panel may not exist yet, so the pointer is tested before its visibility in each round of
    // the wait.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel() != nullptr && tray.panel()->isVisible(); }));
    const QImage panel = ScreenGrab::grab(*tray.panel());
    ScreenGrab::save(panel, QStringLiteral("status-panel-without-tray"));
    // A blank picture has a single colour; more than 20 shows that the panel was really painted.
    EXPECT_GT(ScreenGrab::distinctColours(panel, panel.rect()), 20);
    tray.panel()->hide();

    StatusMenu& menu = tray.menu();
    // The menu is opened without blocking, so the test can go on to wait for it and photograph it.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return menu.isVisible(); }));
    ScreenGrab::save(ScreenGrab::grab(menu), QStringLiteral("tray-menu-dark"));
    // An open popup menu takes mouse and keyboard input, so it is closed before the next entry is
    // chosen.
    menu.hide();

    running.chooseMenuEntry(QStringLiteral("Hilfe"));
    QWidget* help = RunningShell::window(QStringLiteral("Hilfe – Nevrel"));
    ASSERT_NE(help, nullptr);
    // The tips page is selected before the picture is taken, so that it is the page shown.
    help->findChild<HelpView*>()->select(HelpTopic::tips);
    ScreenGrab::save(ScreenGrab::grab(*help), QStringLiteral("help-tips"));
}

} // namespace
