// The windows of the running shell walked with the keyboard alone, the
// keys coming through the X server: every control a mouse can use is
// reached with Tab, and each shows where the focus is, in light and dark.
#include "KeyboardWalk.h"
#include "RunningShell.h"
#include "ScreenInput.h"

#include "App/SingleInstance.h"
#include "AppCore/AppearanceMode.h"
#include "Onboarding/WizardOnFakes.h"
#include "Services/Events/EventLog.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Common/ApplicationAppearance.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QDialog>
#include <QTemporaryDir>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

using Step = OnboardingModel::Step;

// A camera with a popup button and an event rule, so that the camera page
// shows every kind of row it has.
void seedCameraWithButtonAndRule(SettingsStore& settings)
{
    settings.setProtectHost(QStringLiteral("127.0.0.1:9"));
    WebhookMapping door;
    door.label = QStringLiteral("Haustür");
    door.protectCameraId = QStringLiteral("cam-1");
    door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:9/door");
    CameraAction light;
    light.title = QStringLiteral("Licht");
    light.url = QStringLiteral("http://127.0.0.1:9/licht");
    door.actions = {light};
    door.eventRules = {
        EventRule(QUuid::createUuid(), QStringLiteral("ring"),
                  EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:9/klingel")))};
    settings.setMappings({door});
}

class KeyboardWalkScreens : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(ScreenGrab::onX11());
        ASSERT_TRUE(person.connected());
    }

    bool dark() const { return GetParam(); }
    // Settings in the test's appearance, with a camera that has a button
    // and a rule or without one.
    std::function<void(SettingsStore&)> seeded(bool camera) const
    {
        return [camera, darkMode = dark()](SettingsStore& settings) {
            if (camera) {
                seedCameraWithButtonAndRule(settings);
            }
            settings.setAppearance(darkMode ? AppearanceMode::dark : AppearanceMode::light);
        };
    }
    const char* appearance() const { return dark() ? "dark" : "light"; }

    // Walks the window with Tab and checks every control of it; gives it
    // the keyboard first unless it has it.
    void walkAndCheck(QWidget& window, const QString& name)
    {
        SCOPED_TRACE(name.toStdString() + " " + appearance());
        if (!window.isActiveWindow()) {
            ASSERT_TRUE(ScreenInput::activate(window));
        }
        const QList<QWidget*> found = KeyboardWalk::controls(window);
        ASSERT_FALSE(found.isEmpty());
        const QList<QPointer<QWidget>> controls(found.cbegin(), found.cend());
        KeyboardWalk walk(person, window);
        ASSERT_TRUE(walk.walk()) << "Tab never came back to the first stop";
        for (qsizetype i = 0; i < walk.stops().size(); i += 8) {
            ScreenGrab::save(walk.stops()[i].shot, QStringLiteral("walk-%1-%2-%3").arg(name).arg(appearance()).arg(i));
        }
        const QStringList unreached = walk.unreached(controls);
        EXPECT_TRUE(unreached.isEmpty()) << "Tab never reaches: " << unreached.join(QStringLiteral(", ")).toStdString();
        const QStringList backwards = walk.backwards();
        EXPECT_TRUE(backwards.isEmpty()) << "Tab goes up the page: "
                                         << backwards.join(QStringLiteral(", ")).toStdString();
        const QStringList unmarked = walk.unmarked(dark());
        EXPECT_TRUE(unmarked.isEmpty()) << "no focus shown at: " << unmarked.join(QStringLiteral(", ")).toStdString();
    }

    void showTab(SettingsWindow& window, SettingsTab tab)
    {
        ScreenInput::click(person, *window.tabBar()->button(tab));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return window.tabBar()->button(tab)->isSelected(); }));
    }

    XTestKeyboard person;
};

// Every page of the settings window, the camera page with its advanced
// options open.
TEST_P(KeyboardWalkScreens, EverySettingsPageIsWalkedWithTab)
{
    RunningShell running(seeded(true));
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    const QList<std::pair<SettingsTab, QString>> tabs{
        {SettingsTab::general, QStringLiteral("allgemein")},
        {SettingsTab::appearance, QStringLiteral("erscheinungsbild")},
        {SettingsTab::cameras, QStringLiteral("kameras")},
        {SettingsTab::sound, QStringLiteral("ton")},
        {SettingsTab::remote, QStringLiteral("unterwegs")},
    };
    for (const auto& [tab, name] : tabs) {
        showTab(*window, tab);
        if (tab == SettingsTab::cameras) {
            auto* page = window->page()->findChild<CameraDetailPage*>();
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(ScreenInput::openAdvanced(person, *page));
        }
        walkAndCheck(*window, name);
    }
}

// The sheets of the settings: the button and rule editors of the camera
// page and the WireGuard guide of the tunnel page.
TEST_P(KeyboardWalkScreens, TheSheetsAreWalkedWithTab)
{
    RunningShell running(seeded(true));
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    struct Sheet {
        SettingsTab tab;
        QString opens;
        QString name;
    };
    const QList<Sheet> sheets{
        {SettingsTab::cameras, QStringLiteral("Button hinzufügen …"), QStringLiteral("button")},
        {SettingsTab::cameras, QStringLiteral("Regel hinzufügen …"), QStringLiteral("regel")},
        {SettingsTab::remote, QStringLiteral("Anleitung: WireGuard auf dem Gateway einrichten"),
         QStringLiteral("anleitung")},
    };
    for (const Sheet& s : sheets) {
        showTab(*window, s.tab);
        QAbstractButton* open = RunningShell::button(*window, s.opens);
        ASSERT_NE(open, nullptr) << s.opens.toStdString();
        if (auto* page = window->page()->findChild<CameraDetailPage*>()) {
            ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, *open));
        }
        ScreenInput::click(person, *open);
        QDialog* sheet = nullptr;
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            sheet = ScreenInput::shown<QDialog>();
            return sheet != nullptr;
        }));
        walkAndCheck(*sheet, s.name);
        sheet->reject();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return ScreenInput::shown<QDialog>() == nullptr; }));
        ASSERT_TRUE(ScreenInput::activate(*window));
    }
}

// The help window, which Escape closes.
TEST_P(KeyboardWalkScreens, TheHelpWindowIsWalkedWithTabAndClosedWithEscape)
{
    RunningShell running(seeded(false));
    running.chooseMenuEntry(QStringLiteral("Hilfe"));
    QWidget* help = RunningShell::window(QStringLiteral("Hilfe – Nevrel"));
    ASSERT_NE(help, nullptr);
    walkAndCheck(*help, QStringLiteral("hilfe"));
    person.type({XK_Escape});
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !help->isVisible(); }));
}

// Every page of the wizard, with consoles found, cameras listed and three
// of them picked.
TEST_P(KeyboardWalkScreens, EveryWizardPageIsWalkedWithTab)
{
    ApplicationAppearance::apply(dark() ? AppearanceMode::dark : AppearanceMode::light);
    WizardOnFakes wizard;
    QWidget* window = wizard.open(Step::welcome);
    ASSERT_NE(window, nullptr);
    OnboardingModel& model = wizard.model();
    FakeOnboardingConsole& console = wizard.console;
    const auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };

    walkAndCheck(*window, QStringLiteral("wizard-welcome"));
    model.setStep(Step::console);
    model.scan();
    console.scans[0](
        {DiscoveredConsole{QStringLiteral("192.168.1.1"), std::nullopt, std::nullopt, QStringLiteral("Heimkonsole")},
         DiscoveredConsole{QStringLiteral("192.168.1.20"), std::nullopt, QStringLiteral("nvr"), std::nullopt}});
    settle();
    walkAndCheck(*window, QStringLiteral("wizard-console"));
    model.setStep(Step::key);
    model.setApiKey(QStringLiteral("secret"));
    settle();
    walkAndCheck(*window, QStringLiteral("wizard-key"));
    QList<ProtectCamera> cameras;
    for (int i = 1; i <= 6; ++i) {
        cameras.append(fakeCamera(QStringLiteral("c%1").arg(i), QStringLiteral("Kamera %1").arg(i)));
    }
    wizard.listCameras(cameras);
    settle();
    ASSERT_EQ(model.step(), Step::cameras);
    walkAndCheck(*window, QStringLiteral("wizard-cameras"));
    for (int i = 4; i <= 6; ++i) {
        if (model.selectedCameraIds().contains(QStringLiteral("c%1").arg(i))) {
            model.toggleCamera(QStringLiteral("c%1").arg(i));
        }
    }
    model.goToTriggers();
    settle();
    walkAndCheck(*window, QStringLiteral("wizard-triggers"));
    model.setStep(Step::travel);
    settle();
    walkAndCheck(*window, QStringLiteral("wizard-travel"));
    window->close();
    ApplicationAppearance::apply(AppearanceMode::system);
}

// The status panel on a desktop without a tray, with a recent event, a
// running mute and the cameras: shown by itself at the start it leaves the
// keyboard where it is; the person starts the program again (as `main`
// wires it) and the panel has the keyboard. Tab walks its rows and buttons,
// each with its ring; Return and Space press the one with the focus.
TEST_P(KeyboardWalkScreens, TheStatusPanelTakesTheKeyboardWhenAskedForAndIsWalkedWithTab)
{
    RunningShell running(
        [this](SettingsStore& settings) {
            seeded(true)(settings);
            settings.muteAll(settings.muteShort());
        },
        true);
    running.context().eventLog()->record(running.settings().mappings().constFirst(), QStringLiteral("Person"),
                                         Date::now());
    TrayController& tray = *running.shell().tray();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel() != nullptr && tray.panel()->isVisible(); }));
    StatusPanel& panel = *tray.panel();
    EXPECT_FALSE(panel.isActiveWindow()) << "shown by itself, the panel took the keyboard";

    QTemporaryDir runtime;
    SingleInstance first(runtime.filePath(QStringLiteral("nevrel.sock")));
    ASSERT_TRUE(first.listen());
    QObject::connect(&first, &SingleInstance::showRequested, &running.shell(), &ApplicationShell::showStatusPanel);
    const auto startAgain = [&] {
        ASSERT_TRUE(SingleInstance(first.socketPath()).notifyRunning());
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return panel.isVisible() && panel.isActiveWindow(); }))
            << "starting the program again gives the panel no keyboard";
    };
    ASSERT_NO_FATAL_FAILURE(startAgain());
    walkAndCheck(panel, QStringLiteral("statuspanel"));

    // The keys press the row with the focus: Return "Hilfe", Space
    // "Einstellungen …"; each closes the panel behind it.
    const auto pressRow = [&](const QString& title, unsigned int key) {
        QAbstractButton* row = nullptr;
        for (QAbstractButton* button : panel.findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->accessibleName() == title) {
                row = button;
            }
        }
        ASSERT_NE(row, nullptr) << title.toStdString();
        for (int i = 0; i < 40 && QApplication::focusWidget() != row; ++i) {
            KeyboardWalk::pressAndFollow(person, XK_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), row) << title.toStdString();
        person.type({key});
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !panel.isVisible(); })) << title.toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(pressRow(QStringLiteral("Hilfe"), XK_Return));
    // The help window has come and holds the keyboard before the person
    // starts the program again; on a busy machine it arrives late.
    EXPECT_TRUE(TestEventLoop::waitUntil([] {
        QWidget* help = RunningShell::window(QStringLiteral("Hilfe – Nevrel"));
        return help != nullptr && help->isActiveWindow();
    }));
    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_NO_FATAL_FAILURE(pressRow(QStringLiteral("Einstellungen …"), XK_space));
    EXPECT_TRUE(TestEventLoop::waitUntil([] { return ScreenInput::shown<SettingsWindow>() != nullptr; }));
}

// The panel shows the three newest events. A newer one pushes the oldest
// row out while a person tabs through the rows: the keyboard stays in the
// panel, at the row now in that place, with its ring, and Tab goes on.
TEST_P(KeyboardWalkScreens, TheStatusPanelKeepsTheKeyboardInPlaceWhenANewerEventPushesItsRowOut)
{
    RunningShell running(seeded(true), true);
    EventLog& log = *running.context().eventLog();
    const WebhookMapping& door = running.settings().mappings().constFirst();
    const Date start = Date::now();
    log.record(door, QStringLiteral("Klingel"), start.addingSeconds(-3));
    log.record(door, QStringLiteral("Bewegung"), start.addingSeconds(-2));
    log.record(door, QStringLiteral("Person"), start.addingSeconds(-1));
    TrayController& tray = *running.shell().tray();
    tray.showPanel(true);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel() != nullptr && tray.panel()->isActiveWindow(); }))
        << "the panel did not take the keyboard";
    StatusPanel& panel = *tray.panel();
    const auto focusedName = [] {
        const QWidget* focused = QApplication::focusWidget();
        return focused == nullptr ? QString() : focused->accessibleName();
    };
    // Tab to the oldest row.
    for (int i = 0; i < 20 && !focusedName().startsWith(QStringLiteral("Klingel, ")); ++i) {
        KeyboardWalk::pressAndFollow(person, XK_Tab);
    }
    ASSERT_TRUE(focusedName().startsWith(QStringLiteral("Klingel, "))) << focusedName().toStdString();

    log.record(door, QStringLiteral("Fahrzeug"), start);
    const auto rowShown = [&](const QString& kind) {
        const QList<QAbstractButton*> buttons = panel.findChildren<QAbstractButton*>();
        return std::any_of(buttons.cbegin(), buttons.cend(), [&](const QAbstractButton* button) {
            return button->isVisible() && button->accessibleName().startsWith(kind + QStringLiteral(", "));
        });
    };
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return rowShown(QStringLiteral("Fahrzeug")); }));
    ASSERT_FALSE(rowShown(QStringLiteral("Klingel")));
    // Long enough for a late hand-over to show.
    TestEventLoop::spin(300);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "the keyboard went nowhere";
    EXPECT_TRUE(focused->isVisible() && panel.isAncestorOf(focused))
        << "the keyboard went to " << focusedName().toStdString() << ", which is not on the panel";
    EXPECT_TRUE(focusedName().startsWith(QStringLiteral("Bewegung, "))) << focusedName().toStdString();
    EXPECT_TRUE(FocusRing::shows(focused)) << "no ring around " << focusedName().toStdString();
    EXPECT_TRUE(panel.isActiveWindow());
    KeyboardWalk::pressAndFollow(person, XK_Tab);
    EXPECT_NE(QApplication::focusWidget(), focused) << "Tab did not go on from " << focusedName().toStdString();
    EXPECT_TRUE(QApplication::focusWidget() != nullptr && QApplication::focusWidget()->isVisible() &&
                panel.isAncestorOf(QApplication::focusWidget()))
        << focusedName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearance, KeyboardWalkScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });

} // namespace
