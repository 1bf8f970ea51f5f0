// The real program on a screen with neither a window manager nor a tray,
// used from the keyboard: the status panel that shows at the start takes
// the keyboard, and after each dialog the keyboard is back in the window
// the person works in, wherever the pointer rests.

#include "KeyboardRoadTest.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"
#include "StatusPanelProbe.h"
#include "WizardDriver.h"

#include <QSet>

#include <X11/keysym.h>

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

namespace {

// A console with the garden camera on a screen without a window manager
// and without a tray.
class BareKeyboardRoad : public KeyboardRoadTest {
public:
    void startRoad() override { startDesktop(false); }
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

// Scrolls to what says `name` below the page's end, then clicks it as
// `pressing` does.
std::function<void(BareKeyboardRoad&, int, QPoint)> scrollingToThenPressing(const QString& name)
{
    return [name](BareKeyboardRoad& test, int round, QPoint pointer) {
        ASSERT_NO_FATAL_FAILURE(test.scrollIntoSight(name));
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
