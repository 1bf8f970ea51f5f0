#include "RunningShell.h"

#include "App/SingleInstance.h"
#include "Models/ConnectionStatus.h"
#include "Platform/UserDefaults.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Onboarding/OnboardingModel.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"
#include "Views/Help/HelpView.h"
#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Cameras/CameraAdvancedSection.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CamerasTab.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Tray/StatusMenu.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"
#include "Views/Tray/TrayHost.h"

#include "ConsoleTestServer.h"
#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QByteArray api = "/proxy/protect/integration";
const QByteArray eventsPath = api + "/v1/subscribe/events";
const QString wizardTitle = QStringLiteral("Nevrel einrichten");
const QString storedKey = QStringLiteral("gespeicherter-schluessel");

SettingsWindow* settingsWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<SettingsWindow*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

void showTab(SettingsWindow& window, SettingsTab tab)
{
    for (SettingsTabButton* button : window.findChildren<SettingsTabButton*>()) {
        if (button->tab() == tab) {
            RunningShell::click(*button);
            return;
        }
    }
    ADD_FAILURE() << "no tab button";
}

// Whether a label in `root` shows exactly this text on screen.
bool showsText(QWidget& root, const QString& text)
{
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&root)) {
            return true;
        }
    }
    return false;
}

// The text of the wizard page's visible address or key field.
QString shownField(QWidget& wizard)
{
    for (TokenTextField* field : wizard.findChildren<TokenTextField*>()) {
        if (field->isVisible()) {
            return field->editor()->text();
        }
    }
    return QStringLiteral("(kein Feld)");
}

// Opens the settings on the cameras page and the first entry's "Erweitert".
CameraAdvancedSection* openAdvancedSection(RunningShell& running)
{
    running.chooseMenuEntry(QStringLiteral("Einstellungen…"));
    SettingsWindow* settings = settingsWindow();
    if (settings == nullptr) {
        return nullptr;
    }
    showTab(*settings, SettingsTab::cameras);
    CamerasTab* cameras = settings->findChild<CamerasTab*>();
    if (cameras == nullptr || !TestEventLoop::waitUntil([&] { return cameras->detail() != nullptr; })) {
        return nullptr;
    }
    CameraDetailPage& page = *cameras->detail();
    RunningShell::click(*page.parts().advancedButton);
    if (!TestEventLoop::waitUntil([&] { return page.advanced() != nullptr && page.advanced()->isVisible(); })) {
        return nullptr;
    }
    return page.advanced();
}

OnboardingModel* openWizard()
{
    QWidget* window = RunningShell::window(wizardTitle);
    return window != nullptr ? window->findChild<OnboardingModel*>() : nullptr;
}

class ShellEntryPointTest : public ::testing::Test {
protected:
    // Before the fixture's console is made: its certificate and the tray
    // host check need the application, and ctest runs each test in a
    // process of its own.
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(console.listen());
        console.route("GET", api + "/v1/meta/info", TestResponse::json(R"({"applicationVersion":"5.0.0"})"));
        console.route("GET", api + "/v1/cameras",
                      TestResponse::json(R"([{"id":"cam-1","name":"Haustür","state":"CONNECTED"}])"));
    }

    // A configured console: address, key and confirmed certificate.
    std::unique_ptr<RunningShell> startConfigured()
    {
        const QString address = console.address();
        const QString fingerprint = console.fingerprint();
        return std::make_unique<RunningShell>([address, fingerprint](SettingsStore& settings) {
            settings.setProtectHost(address);
            settings.setProtectCertificateFingerprint(fingerprint);
            EXPECT_TRUE(settings.setProtectAPIKey(storedKey));
        });
    }

    ConsoleTestServer console;
};

// Each way into the wizard from the settings opens it at the page its
// button names, with what is stored already filled in.
TEST_F(ShellEntryPointTest, EachSettingsButtonOpensTheWizardAtItsOwnPage)
{
    struct Case {
        SettingsTab tab;
        QString button;
        QString menuItem; // chosen in the menu the button opens, if any
        OnboardingModel::Step page;
        QString key; // in the key field
        bool checksKey;
    };
    const QList<Case> cases{
        {SettingsTab::general, QStringLiteral("Ändern …"), {}, OnboardingModel::Step::console, {}, false},
        {SettingsTab::general, QStringLiteral("Ersetzen …"), {}, OnboardingModel::Step::key, {}, false},
        {SettingsTab::cameras,
         QStringLiteral("Kameras aus Protect wählen …"),
         {},
         OnboardingModel::Step::key,
         storedKey,
         true},
        {SettingsTab::cameras, QStringLiteral("Kamera hinzufügen …"), QStringLiteral("Aus Protect wählen …"),
         OnboardingModel::Step::key, storedKey, true},
    };
    auto running = startConfigured();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        running->chooseMenuEntry(QStringLiteral("Einstellungen…"));
        SettingsWindow* settings = settingsWindow();
        ASSERT_NE(settings, nullptr);
        showTab(*settings, c.tab);
        QAbstractButton* button = RunningShell::button(*settings, c.button);
        ASSERT_NE(button, nullptr);
        if (c.menuItem.isEmpty()) {
            RunningShell::click(*button);
        } else {
            RunningShell::chooseInNextMenu(c.menuItem, [button] { RunningShell::click(*button); });
        }

        ASSERT_TRUE(TestEventLoop::waitUntil([] { return openWizard() != nullptr; }));
        OnboardingModel& wizard = *openWizard();
        EXPECT_EQ(wizard.step(), c.page);
        EXPECT_EQ(wizard.host(), console.address());
        EXPECT_EQ(wizard.apiKey(), c.key);
        if (c.page == OnboardingModel::Step::console) {
            // The address "Diese verwenden" takes stands in the field.
            EXPECT_EQ(shownField(*RunningShell::window(wizardTitle)), console.address());
        }
        // The cameras start shows the key page and checks the stored key at
        // once against the pinned certificate; the check moves on to the
        // cameras page.
        EXPECT_EQ(wizard.generation() > 0, c.checksKey);
        const QPointer<QWidget> closing = RunningShell::window(wizardTitle);
        closing->close();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closing.isNull(); }));
    }
}

// The console stops taking the key, then takes it again, then shows
// another certificate; the settings tell why it cannot be used as soon as
// the event stream is refused, and forget it once the stream works again.
TEST_F(ShellEntryPointTest, TheSettingsTellWhyTheEventStreamIsRefusedUntilItWorksAgain)
{
    console.acceptWebSockets(eventsPath);
    auto running = startConfigured();
    ProtectEventService& events = *running->context().consoleEvents();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return events.status() == ConnectionStatus::connected; }, 30000));
    running->chooseMenuEntry(QStringLiteral("Einstellungen…"));
    SettingsWindow* settings = settingsWindow();
    ASSERT_NE(settings, nullptr);
    showTab(*settings, SettingsTab::general);
    const auto dropStream = [this] {
        for (QWebSocket* socket : console.webSockets()) {
            socket->close();
        }
    };
    const QString refused = QStringLiteral("Der API-Schlüssel wurde abgelehnt.");
    const QString changed =
        QStringLiteral("Das Zertifikat der Konsole hat sich geändert. Bitte die Verbindung neu bestätigen.");

    console.refuseWebSockets(eventsPath);
    console.route("GET", eventsPath, TestResponse::empty(401));
    console.route("GET", api + "/v1/cameras", TestResponse::empty(401));
    dropStream();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return showsText(*settings, refused); }, 15000));

    console.route("GET", api + "/v1/cameras", TestResponse::json("[]"));
    console.acceptWebSockets(eventsPath);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return events.status() == ConnectionStatus::connected; }, 20000));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !showsText(*settings, refused); }));

    console.setCertificate(TestCertificate::generate());
    dropStream();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return showsText(*settings, changed); }, 15000));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] {
        const QAbstractButton* trust = RunningShell::button(*settings, QStringLiteral("Neuem Zertifikat vertrauen"));
        return trust != nullptr && trust->isEnabled();
    }));
}

// The console stops taking the key, then shows another certificate: the
// tray's tool tip and the status panel give the same reason as the general
// page, with the way to fix it.
TEST_F(ShellEntryPointTest, TheTrayAndThePanelTellWhyTheConsoleCannotBeUsed)
{
    console.acceptWebSockets(eventsPath);
    auto running = startConfigured();
    ProtectEventService& events = *running->context().consoleEvents();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return events.status() == ConnectionStatus::connected; }, 30000));
    TrayController& tray = *running->shell().tray();
    const auto dropStream = [this] {
        for (QWebSocket* socket : console.webSockets()) {
            socket->close();
        }
    };
    const auto panelTexts = [&tray] {
        if (tray.panel() == nullptr || !tray.panel()->isVisible()) {
            tray.togglePanel(false);
        }
        return tray.panel() != nullptr ? tray.panel()->visibleTexts() : QStringList();
    };
    struct Case {
        QString reason; // as the general page shows it
        QString fix;
    };
    const Case refused{QStringLiteral("Der API-Schlüssel wurde abgelehnt."),
                       QStringLiteral("Einstellungen › Allgemein › API-Schlüssel › Ersetzen …")};
    const Case changed{
        QStringLiteral("Das Zertifikat der Konsole hat sich geändert. Bitte die Verbindung neu bestätigen."),
        QStringLiteral("Einstellungen › Allgemein › Neuem Zertifikat vertrauen")};
    const auto says = [&](const Case& c) {
        const QString tip = tray.trayIcon().toolTip();
        if (!tip.contains(c.reason) || !tip.contains(c.fix)) {
            return false;
        }
        for (const QString& text : panelTexts()) {
            if (text.contains(c.reason) && text.contains(c.fix)) {
                return true;
            }
        }
        return false;
    };

    console.refuseWebSockets(eventsPath);
    console.route("GET", eventsPath, TestResponse::empty(401));
    console.route("GET", api + "/v1/cameras", TestResponse::empty(401));
    dropStream();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return says(refused); }, 15000))
        << tray.trayIcon().toolTip().toStdString();

    console.route("GET", api + "/v1/cameras", TestResponse::json("[]"));
    console.acceptWebSockets(eventsPath);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return events.status() == ConnectionStatus::connected; }, 20000));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !tray.trayIcon().toolTip().contains(refused.reason); }));

    console.setCertificate(TestCertificate::generate());
    dropStream();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return says(changed); }, 15000))
        << tray.trayIcon().toolTip().toStdString();
}

// A build without a relay server: a camera stored as triggered by webhooks
// (say, from a configuration made with another build) neither starts the
// relay nor turns the icon red, and its page says why its webhook switch is
// off and cannot be turned on.
TEST_F(ShellEntryPointTest, WithoutARelayServerTheWebhookSwitchSaysWhyAndTheStatusLeavesTheRelayOut)
{
    console.acceptWebSockets(eventsPath);
    const QString address = console.address();
    const QString fingerprint = console.fingerprint();
    RunningShell running([address, fingerprint](SettingsStore& settings) {
        settings.setProtectHost(address);
        settings.setProtectCertificateFingerprint(fingerprint);
        EXPECT_TRUE(settings.setProtectAPIKey(storedKey));
        WebhookMapping door;
        door.label = QStringLiteral("Haustür");
        door.protectCameraId = QStringLiteral("cam-1");
        door.webhookTriggerEnabled = true;
        settings.setMappings({door});
    });
    if (AppConfig::relayConfigured(running.context().defaults())) {
        GTEST_SKIP() << "this build has a relay server";
    }
    ProtectEventService& events = *running.context().consoleEvents();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return events.status() == ConnectionStatus::connected; }, 30000));
    TrayController& tray = *running.shell().tray();
    EXPECT_FALSE(running.context().isRelayRunning());
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return tray.status().iconStatus() == ConnectionStatus::connected; }))
        << tray.status().statusLine().toStdString();
    EXPECT_EQ(tray.status().statusLine(), QStringLiteral("Protect: verbunden"));

    CameraAdvancedSection* section = openAdvancedSection(running);
    ASSERT_NE(section, nullptr);
    SettingsWindow* settings = settingsWindow();
    const CameraAdvancedSection::Parts& parts = section->parts();
    TokenSwitch& toggle = *parts.webhookToggle->toggle();
    EXPECT_FALSE(toggle.isEnabled());
    EXPECT_FALSE(toggle.isOn());
    EXPECT_TRUE(showsText(*settings, AppConfig::relayNotConfiguredText));
    EXPECT_FALSE(parts.webhookRows->isVisible());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isOn());
    EXPECT_FALSE(running.context().isRelayRunning());
    // The stored choice stays for a build that has a relay.
    ASSERT_EQ(running.settings().mappings().size(), 1);
    EXPECT_TRUE(running.settings().mappings().first().webhookTriggerEnabled);

    // The general page's relay card says the same instead of "Getrennt".
    showTab(*settings, SettingsTab::general);
    QAbstractButton* advanced = RunningShell::button(*settings, QStringLiteral("Erweitert"));
    ASSERT_NE(advanced, nullptr);
    RunningShell::click(*advanced);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return showsText(*settings, AppConfig::relayNotConfiguredText); }));
    EXPECT_FALSE(showsText(*settings, QStringLiteral("Getrennt")));
}

// The tips describe what the popups do: the bell mutes its own camera, a
// popup under the pointer stays open whatever its layout, and a failed
// action button flashes orange.
TEST_F(ShellEntryPointTest, TheHelpsTipsSayWhatThePopupsDo)
{
    struct Case {
        QString tip;
        QString says;
        QString doesNotSay;
    };
    const QList<Case> cases{
        {QStringLiteral("Popups stummschalten"), QStringLiteral("schaltet diese Kamera stumm"),
         QStringLiteral("alle Popups")},
        {QStringLiteral("Fenster offen halten"), QStringLiteral("über einem Popup liegt, Miniaturen eingeschlossen"),
         QStringLiteral("trotzdem")},
        {QStringLiteral("Aktions-Buttons"), QStringLiteral("orange bei einem Fehler"), QStringLiteral(" rot ")},
        {QStringLiteral("Popup schließen"), QStringLiteral("Escape schließt es, solange der Zeiger darauf liegt"),
         QStringLiteral("hineingeklickt")},
    };
    auto running = startConfigured();
    running->chooseMenuEntry(QStringLiteral("Hilfe"));
    QWidget* window = RunningShell::window(QStringLiteral("Hilfe – Nevrel"));
    ASSERT_NE(window, nullptr);
    HelpView* help = window->findChild<HelpView*>();
    ASSERT_NE(help, nullptr);
    help->select(HelpTopic::tips);
    const QStringList texts = help->bodyTexts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        const qsizetype title = texts.indexOf(c.tip);
        ASSERT_GE(title, 0);
        ASSERT_LT(title + 1, texts.size());
        const QString& text = texts.at(title + 1);
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_FALSE(text.contains(c.doesNotSay)) << text.toStdString();
    }
}

// A screen reader is told of the status panel, which has no title bar, as
// a window with a name, not as a nameless piece of something else.
TEST_F(ShellEntryPointTest, AScreenReaderIsToldOfTheStatusPanelAsANamedWindow)
{
    RunningShell running(
        [](SettingsStore& settings) {
            WebhookMapping door;
            door.label = QStringLiteral("Haustür");
            settings.setMappings({door});
        },
        true);
    TrayController& tray = *running.shell().tray();
    if (tray.panel() == nullptr || !tray.panel()->isVisible()) {
        tray.togglePanel(false);
    }
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel() != nullptr && tray.panel()->isVisible(); }));
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(tray.panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->role(), QAccessible::Window);
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Nevrel"));
}

// On a desktop that shows no tray icons the application shows its panel
// once at start, a second start opens it again, and the panel then holds
// what only the tray's menu had: the cameras and the set-up.
TEST_F(ShellEntryPointTest, WithoutATrayThePanelShowsAtStartAndAtTheSecondStartWithTheMenusEntries)
{
    if (TrayHost::isAvailable()) {
        GTEST_SKIP() << "this display shows tray icons";
    }
    const QString address = console.address();
    const QString fingerprint = console.fingerprint();
    RunningShell running(
        [address, fingerprint](SettingsStore& settings) {
            settings.setProtectHost(address);
            settings.setProtectCertificateFingerprint(fingerprint);
            EXPECT_TRUE(settings.setProtectAPIKey(storedKey));
            WebhookMapping door;
            door.label = QStringLiteral("Haustür");
            settings.setMappings({door});
        },
        true);
    TrayController& tray = *running.shell().tray();
    EXPECT_FALSE(tray.hasTrayHost());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel() != nullptr && tray.panel()->isVisible(); }));
    tray.panel()->hide();
    // A person starts the application again some time later.
    TestEventLoop::spin(400);

    // The second start, as `main` wires it.
    QTemporaryDir runtime;
    SingleInstance first(runtime.filePath(QStringLiteral("nevrel.sock")));
    ASSERT_TRUE(first.listen());
    QObject::connect(&first, &SingleInstance::showRequested, &running.shell(), &ApplicationShell::showStatusPanel);
    ASSERT_TRUE(SingleInstance(first.socketPath()).notifyRunning());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel()->isVisible(); }));
    const QStringList texts = tray.panel()->visibleTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Kameras")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Haustür")));

    QAbstractButton* setup = nullptr;
    for (QAbstractButton* button : tray.panel()->findChildren<QAbstractButton*>()) {
        for (const QLabel* label : button->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Einrichtung …")) {
                setup = button;
            }
        }
    }
    ASSERT_NE(setup, nullptr);
    RunningShell::click(*setup);
    ASSERT_TRUE(TestEventLoop::waitUntil([] { return openWizard() != nullptr; }));
    EXPECT_EQ(openWizard()->step(), OnboardingModel::Step::welcome);
    EXPECT_FALSE(tray.panel()->isVisible());
}

// On a desktop without a tray the wizard of the first start is all that
// shows; once it ends, finished or closed, the status panel takes its place
// and says how to open it again.
TEST_F(ShellEntryPointTest, WithoutATrayTheWizardsEndLeavesThePanelSayingHowToReachItAgain)
{
    if (TrayHost::isAvailable()) {
        GTEST_SKIP() << "this display shows tray icons";
    }
    struct Ending {
        const char* name;
        std::function<void(QWidget& wizard, OnboardingModel& model)> end;
    };
    const Ending endings[] = {
        {"closed", [](QWidget& wizard, OnboardingModel&) { wizard.close(); }},
        {"finished", [](QWidget&, OnboardingModel& model) { model.finish(); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Nothing configured: the first start opens the wizard.
        RunningShell running({}, true);
        TrayController& tray = *running.shell().tray();
        ASSERT_FALSE(tray.hasTrayHost());
        ASSERT_TRUE(TestEventLoop::waitUntil([] { return openWizard() != nullptr; }));
        EXPECT_FALSE(tray.panel() != nullptr && tray.panel()->isVisible()) << "the wizard shows instead";

        ending.end(*RunningShell::window(wizardTitle), *openWizard());
        ASSERT_TRUE(TestEventLoop::waitUntil([] { return RunningShell::window(wizardTitle) == nullptr; }));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel() != nullptr && tray.panel()->isVisible(); }))
            << "nothing on the screen after the wizard";
        EXPECT_TRUE(tray.panel()->visibleTexts().contains(StatusPanel::reopenHint.toString()))
            << tray.panel()->visibleTexts().join(u'|').toStdString();
    }
}

// The appearance setting holds for the whole application, applied before the
// open panel redraws in it; "System" gives the desktop's palette back.
TEST_F(ShellEntryPointTest, TheAppearanceSettingHoldsForTheWholeApplicationAndThePanelFollows)
{
    const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
    const bool desktopDark = Theme::systemIsDark();
    RunningShell running([&](SettingsStore& settings) {
        settings.setAppearance(desktopDark ? AppearanceMode::light : AppearanceMode::dark);
    });
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::color(Tokens::win, !desktopDark))
        << "the stored setting holds from the start";
    TrayController& tray = *running.shell().tray();
    if (!(tray.panel() && tray.panel()->isVisible())) {
        tray.togglePanel(false);
    }
    ASSERT_TRUE(tray.panel() && tray.panel()->isVisible());
    SettingsStore& settings = running.settings();
    for (const bool dark : {true, false}) {
        settings.setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        EXPECT_EQ(Theme::systemIsDark(), dark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::color(Tokens::win, dark));
        EXPECT_EQ(tray.panel()->state().dark, dark);
    }
    settings.setAppearance(desktopDark ? AppearanceMode::light : AppearanceMode::dark);
    settings.setAppearance(AppearanceMode::system);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktopWindow) << "the desktop's palette again";
    EXPECT_EQ(tray.panel()->state().dark, desktopDark) << "redrawn after the palette changed";
}

// In a dark menu the dimmed lines are drawn once, in the dimmed colour:
// no light copy of the text beside it.
TEST_F(ShellEntryPointTest, TheDarkMenusDimmedLinesHaveNoLightShadow)
{
    RunningShell running([](SettingsStore& settings) { settings.setAppearance(AppearanceMode::dark); });
    StatusMenu& menu = running.shell().tray()->menu();
    emit menu.aboutToShow();
    menu.adjustSize();
    QImage picture(menu.size(), QImage::Format_ARGB32);
    picture.fill(Qt::black);
    menu.render(&picture);
    for (QAction* dimmed : {menu.statusEntry(), menu.versionEntry()}) {
        SCOPED_TRACE(dimmed->text().toStdString());
        ASSERT_FALSE(dimmed->isEnabled());
        const QRect line = menu.actionGeometry(dimmed);
        int text = 0;
        int light = 0;
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x = line.left(); x <= line.right(); ++x) {
                const int lightness = picture.pixelColor(x, y).lightness();
                text += lightness > 90 ? 1 : 0;
                light += lightness > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(text, 20) << "the line is drawn";
        EXPECT_EQ(light, 0);
    }
}

} // namespace
