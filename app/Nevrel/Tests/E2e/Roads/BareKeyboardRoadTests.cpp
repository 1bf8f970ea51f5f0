// The real program on a screen with neither a window manager nor a tray,
// used from the keyboard: the status panel that shows at the start takes
// the keyboard, and after each dialog the keyboard is back in the window
// the person works in, wherever the pointer rests.

#include "CameraEntry.h"
#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"
#include "StatusPanelProbe.h"
#include "WizardDriver.h"

#include <QJsonArray>
#include <QSet>

#include <X11/keysym.h>

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

namespace {

// A console with the garden camera on a screen without a window manager
// and without a tray.
class BareKeyboardRoad : public ReadRoadTest {
public:
    void startRoad() override
    {
        QString error;
        ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden}}, &error)) << error.toStdString();
    }

    // Starts the program with a console entry for the garden camera; true
    // once its status panel shows.
    void launch(bool lockedKeyring = false)
    {
        QString error;
        const WebhookMapping garden =
            CameraEntry::forCamera(QStringLiteral("cam-garden"), QStringLiteral("Garten"), {TriggerKind::motion});
        ASSERT_TRUE(session.seed(sandbox.configured(QJsonArray{CameraEntry::stored(garden)}), &error))
            << error.toStdString();
        if (lockedKeyring) {
            ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
        }
        ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();
        ASSERT_FALSE(session.display().windowManagerRunning());
        ASSERT_FALSE(session.display().trayHostRunning());
        if (lockedKeyring) {
            // The services wait for the keyring's answer at the start.
            ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
                << "no unlock prompt" << session.diagnostics().toStdString();
            ASSERT_TRUE(road.answerUnlockPrompt(QString(), QStringLiteral("Escape"))) << "the prompt did not go";
        }
        ASSERT_TRUE(session.waitFor([&] { return StatusPanelProbe(session.display()).panel().has_value(); }))
            << "no status panel" << session.diagnostics().toStdString();
    }

    // The settings window, opened from the status panel with the pointer.
    void openSettings()
    {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
        const std::optional<ScreenWindow> window = session.waitForWindow(QStringLiteral("Allgemein"));
        ASSERT_TRUE(window.has_value()) << "no settings window" << session.diagnostics().toStdString();
        settings = window->id;
    }

    // A window that shows now and did not before, other than the status
    // panel (which may come back by itself) and a tool tip under the
    // pointer: those carry only the program's name and are not modal.
    std::optional<ScreenWindow> newWindow(const QSet<std::uint32_t>& before) const
    {
        for (const ScreenWindow& window : session.display().mappedWindows()) {
            const bool modal = window.netWmState.contains(QStringLiteral("_NET_WM_STATE_MODAL"));
            if (!before.contains(window.id) && (modal || window.title != QStringLiteral("Nevrel")))
                return window;
        }
        return std::nullopt;
    }

    QSet<std::uint32_t> mappedIds() const
    {
        QSet<std::uint32_t> ids;
        for (const ScreenWindow& window : session.display().mappedWindows())
            ids.insert(window.id);
        return ids;
    }

    // Waits for a window that was not on the screen before `open` to come,
    // answers it with `keys` once it has the keyboard and waits until it
    // went. `pointerAt` is where the pointer rests meanwhile.
    // `shownBefore`: the windows that showed before, when `open` is not
    // what brings it.
    void answerDialog(const std::function<void()>& open, const QStringList& keys, QPoint pointerAt,
                      const QString& text = {}, const std::optional<QSet<std::uint32_t>>& shownBefore = {})
    {
        SandboxDisplay& display = session.display();
        const QSet<std::uint32_t> before = shownBefore.value_or(mappedIds());
        ASSERT_NO_FATAL_FAILURE(open());
        std::optional<ScreenWindow> dialog;
        ASSERT_TRUE(session.waitFor([&] {
            dialog = newWindow(before);
            return dialog.has_value();
        })) << "no dialog came"
            << session.diagnostics().toStdString();
        EXPECT_TRUE(session.waitFor([&] { return display.focusWindow() == dialog->id; }, 20000))
            << "the dialog \"" << dialog->title.toStdString() << "\" did not get the keyboard";
        if (display.pointer() != pointerAt) {
            ASSERT_TRUE(display.moveTo(pointerAt));
        }
        if (!text.isEmpty()) {
            ASSERT_TRUE(display.keys({QStringLiteral("ctrl+a")}));
            ASSERT_TRUE(display.type(text));
        }
        ASSERT_TRUE(display.keys(keys));
        EXPECT_TRUE(session.waitFor([&] { return !mappedIds().contains(dialog->id); }))
            << "the dialog \"" << dialog->title.toStdString() << "\" did not go";
    }

    // After `settleMs`, the X server gives the keys to `window` and Tab
    // moves the focus inside it, as a screen reader follows it.
    void expectKeyboardIn(std::uint32_t window, int settleMs)
    {
        SandboxDisplay& display = session.display();
        session.waitFor([] { return false; }, settleMs);
        const std::uint32_t owner = display.focusWindow();
        EXPECT_EQ(owner, window) << "the X server gives the keys to another window"
                                 << session.diagnostics().toStdString();
        const std::optional<AccessibleNode> before = road.reader().focused();
        ASSERT_TRUE(display.keys({QStringLiteral("Tab")}));
        std::optional<AccessibleNode> after;
        const bool moved = session.waitFor(
            [&] {
                after = road.reader().focused();
                return after && (!before || after->name != before->name || after->extents != before->extents);
            },
            10000);
        EXPECT_TRUE(moved) << "Tab moved nothing; the focus was on \""
                           << (before ? before->name : QString()).toStdString() << "\" and is on \""
                           << (after ? after->name : QString()).toStdString() << "\"";
    }

    // A point of the screen off every window of the program.
    QPoint away() const
    {
        const QList<QPoint> corners{{2, 2}, {1917, 2}, {2, 1077}, {1917, 1077}};
        for (const QPoint& corner : corners) {
            bool free = true;
            for (const ScreenWindow& window : session.display().mappedWindows())
                free = free && !window.frame.contains(corner);
            if (free)
                return corner;
        }
        return corners.constFirst();
    }

    QPoint overSettings() const
    {
        for (const ScreenWindow& window : session.display().mappedWindows()) {
            if (window.id == settings)
                return window.frame.center();
        }
        return {};
    }

    // The settings window's.
    std::uint32_t settings = 0;
};

// A dialog of the settings window and how a person answers it.
struct DialogRoad {
    const char* name;
    // The settings page it is reached from, by the name of its tab; none:
    // the page the window opens with.
    const char* tab;
    // What the person does on the page to bring it: `round` 0 first, 1 once
    // the dialog of round 0 went; `pointer` is where the pointer rests
    // while a dialog on the way shows.
    std::function<void(BareKeyboardRoad&, int round, QPoint pointer)> open;
    // The keys that answer it.
    QStringList keys;
    // How long the test waits after it went before it presses Tab.
    int settleMs = 1000;
};

void PrintTo(const DialogRoad& road, std::ostream* out)
{
    *out << road.name;
}

// Clicks what says `name`; again when nothing came of it (the page moved
// under the pointer while it was laid out).
std::function<void(BareKeyboardRoad&, int, QPoint)> pressing(const QString& name)
{
    return [name](BareKeyboardRoad& test, int, QPoint) {
        const QSet<std::uint32_t> before = test.mappedIds();
        ASSERT_NO_FATAL_FAILURE(test.press(name));
        if (!test.session.waitFor([&] { return test.newWindow(before).has_value(); }, 10000)) {
            ASSERT_NO_FATAL_FAILURE(test.press(name));
        }
    };
}

// Where the settings window is on the screen; none once it went.
std::optional<QRect> settingsFrame(const BareKeyboardRoad& test)
{
    for (const ScreenWindow& window : test.session.display().mappedWindows()) {
        if (window.id == test.settings)
            return window.frame;
    }
    return std::nullopt;
}

// Turns the wheel over the settings page until what says `name` shows whole
// in the window, as a person scrolls to a button below the page's end;
// then clicks it as `pressing` does.
std::function<void(BareKeyboardRoad&, int, QPoint)> scrollingToThenPressing(const QString& name)
{
    return [name](BareKeyboardRoad& test, int round, QPoint pointer) {
        for (int notch = 0;; ++notch) {
            const std::optional<AccessibleNode> node = test.road.reader().waitFor(name);
            ASSERT_TRUE(node.has_value()) << "nothing says \"" << name.toStdString() << "\"";
            const std::optional<QRect> frame = settingsFrame(test);
            ASSERT_TRUE(frame.has_value()) << "the settings window went";
            if (frame->contains(node->extents))
                break;
            ASSERT_LT(notch, 40) << "the wheel did not bring \"" << name.toStdString() << "\" into sight";
            const int down = node->extents.bottom() > frame->bottom() ? 1 : -1;
            ASSERT_TRUE(test.session.display().wheel(QPoint(node->centre().x(), frame->center().y()), down));
        }
        pressing(name)(test, round, pointer);
    };
}

// The configuration exported through the save dialog (answered with
// Return on the file's path), for `round`; with `answerNotice` the notice
// that follows is answered too.
void exportThroughSaveDialog(BareKeyboardRoad& test, int round, QPoint pointer, bool answerNotice = false)
{
    const QString path = test.session.sandbox().scratch() + QStringLiteral("/exported-%1.json").arg(round);
    const QSet<std::uint32_t> before = test.mappedIds();
    ASSERT_NO_FATAL_FAILURE(test.answerDialog([&] { test.press(QStringLiteral("Konfiguration exportieren …")); },
                                              {QStringLiteral("Return")}, pointer, path));
    if (answerNotice) {
        ASSERT_NO_FATAL_FAILURE(test.answerDialog([] {}, {QStringLiteral("Return")}, pointer, {}, before));
    }
}

const DialogRoad dialogRoads[] = {
    {"Guide",
     "Unterwegs",
     pressing(QStringLiteral("Anleitung: WireGuard auf dem Gateway einrichten")),
     {QStringLiteral("Escape")}},
    // Opened with the pointer, then from the keyboard with Space on the
    // button; Tab pressed only 5 s after it went.
    {"ImportFileDialog",
     nullptr,
     [](BareKeyboardRoad& test, int round, QPoint) {
         if (round == 0) {
             test.press(QStringLiteral("Importieren …"));
         } else {
             // Tab walks to it.
             const auto onImport = [&test] {
                 const std::optional<AccessibleNode> focused = test.road.reader().focused();
                 return focused && focused->name == QStringLiteral("Importieren …");
             };
             for (int tab = 0; tab < 40 && !onImport(); ++tab) {
                 ASSERT_TRUE(test.session.display().keys({QStringLiteral("Tab")}));
             }
             ASSERT_TRUE(onImport()) << "Tab did not reach \"Importieren …\"";
             ASSERT_TRUE(test.session.display().keys({QStringLiteral("space")}));
         }
     },
     {QStringLiteral("Escape")},
     5000},
    {"ExportNotice",
     nullptr,
     [](BareKeyboardRoad& test, int round, QPoint pointer) { exportThroughSaveDialog(test, round, pointer); },
     {QStringLiteral("Return")}},
    {"ImportQuestion",
     nullptr,
     [](BareKeyboardRoad& test, int round, QPoint pointer) {
         ASSERT_NO_FATAL_FAILURE(exportThroughSaveDialog(test, round, pointer, true));
         const QString path = test.session.sandbox().scratch() + QStringLiteral("/exported-%1.json").arg(round);
         test.answerDialog([&] { test.press(QStringLiteral("Importieren …")); }, {QStringLiteral("Return")}, pointer,
                           path);
     },
     {QStringLiteral("Escape")}},
    {"ButtonEditor", "Kameras", pressing(QStringLiteral("Button hinzufügen …")), {QStringLiteral("Escape")}},
    {"RuleEditor", "Kameras", pressing(QStringLiteral("Regel hinzufügen …")), {QStringLiteral("Escape")}},
    // Its button lies below the end of the camera's page.
    {"RemoveCamera",
     "Kameras",
     scrollingToThenPressing(QStringLiteral("Kamera entfernen")),
     {QStringLiteral("Escape")}},
};

class BareDialogRoad
    : public BareKeyboardRoad
    , public ::testing::WithParamInterface<DialogRoad> { };

} // namespace

// Each dialog twice: answered with the pointer away from every window of
// the program, then with it over the settings window.
TEST_P(BareDialogRoad, AfterTheDialogWentTabMovesTheFocusInTheSettings)
{
    const DialogRoad& dialog = GetParam();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openSettings());
    if (dialog.tab != nullptr) {
        ASSERT_NO_FATAL_FAILURE(press(QString::fromUtf8(dialog.tab), QStringLiteral("push button")));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "pointer away" : "pointer over the window");
        const QPoint pointer = round == 0 ? away() : overSettings();
        ASSERT_NO_FATAL_FAILURE(answerDialog([&] { dialog.open(*this, round, pointer); }, dialog.keys, pointer));
        ASSERT_NO_FATAL_FAILURE(expectKeyboardIn(settings, dialog.settleMs));
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, BareDialogRoad, ::testing::ValuesIn(dialogRoads),
                         [](const ::testing::TestParamInfo<DialogRoad>& road) { return road.param.name; });

// The status panel that shows at the start takes the keyboard: Ctrl+,
// there opens the settings. Also after the keyring's unlock prompt,
// cancelled with Escape, went.
class BareStatusPanelRoad
    : public BareKeyboardRoad
    , public ::testing::WithParamInterface<bool> { };

TEST_P(BareStatusPanelRoad, ThePanelAtTheStartTakesTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(launch(GetParam()));
    const std::optional<ScreenWindow> panel = StatusPanelProbe(session.display()).panel();
    ASSERT_TRUE(panel.has_value());
    ASSERT_TRUE(session.display().moveTo(away()));
    EXPECT_TRUE(session.waitFor([&] { return session.display().focusWindow() == panel->id; }, 10000))
        << "the keyboard is with window " << session.display().focusWindow() << ", the panel is " << panel->id;
    ASSERT_TRUE(session.display().keys({QStringLiteral("ctrl+comma")}));
    EXPECT_TRUE(session.waitForWindow(QStringLiteral("Allgemein"), 15000).has_value())
        << "Ctrl+, in the panel opened no settings" << session.diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keyring, BareStatusPanelRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& locked) {
                             return locked.param ? "AfterTheUnlockPrompt" : "Unlocked";
                         });

// A person types in another program's window while the program starts:
// the panel that shows by itself leaves the keyboard there.
TEST_F(BareKeyboardRoad, ThePanelAtTheStartLeavesTheKeyboardInAnotherProgramsWindow)
{
    SandboxDisplay& display = session.display();
    const std::optional<std::uint32_t> typing = display.openTypingWindow(QRect(40, 40, 420, 200));
    ASSERT_TRUE(typing.has_value());
    ASSERT_TRUE(session.waitFor([&] { return display.focusTypingWindow(); })) << "the typing window has no keys";
    ASSERT_NO_FATAL_FAILURE(launch());
    // Long enough for a late grab of the keyboard.
    session.waitFor([] { return false; }, 2000);
    EXPECT_EQ(display.focusWindow(), *typing);
    ASSERT_TRUE(display.keys({QStringLiteral("a")}));
    EXPECT_TRUE(session.waitFor([&] { return display.typedKeys().contains(XK_a); }, 10000))
        << "the key did not reach the window the person types in";
}

// The first start's wizard asks whether to trust the console's certificate
// once the key was typed; answered with Return, the keyboard is back in the
// wizard.
TEST_F(BareKeyboardRoad, AfterTheTrustQuestionTheKeyboardIsBackInTheWizard)
{
    QString error;
    ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();
    const std::optional<ScreenWindow> window = session.waitForWindow(WizardDriver::title);
    ASSERT_TRUE(window) << "the wizard did not open" << session.diagnostics().toStdString();
    WizardDriver wizard(session, *window);
    ASSERT_TRUE(wizard.waitForStep(0, QStringLiteral("bare-wizard-welcome")));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(1, QStringLiteral("bare-wizard-console")));
    ASSERT_TRUE(wizard.type(sandbox.console().address()));
    ASSERT_TRUE(session.waitFor([&] { return WizardDriver::primaryButton(wizard.picture()).has_value(); }));
    ASSERT_TRUE(wizard.clickPrimary());
    ASSERT_TRUE(wizard.waitForStep(2, QStringLiteral("bare-wizard-key")));
    ASSERT_TRUE(wizard.type(RoadSandbox::apiKey));

    ASSERT_NO_FATAL_FAILURE(answerDialog([&] { ASSERT_TRUE(wizard.press({QStringLiteral("Return")})); },
                                         {QStringLiteral("Return")}, away()));
    // The key checked, the wizard shows the console's cameras.
    ASSERT_TRUE(wizard.waitForStep(3, QStringLiteral("bare-wizard-cameras")));
    ASSERT_NO_FATAL_FAILURE(expectKeyboardIn(window->id, 1000));
}
