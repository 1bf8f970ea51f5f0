// The settings window and the wizard of the running shell as a person uses
// them: the pointer and the keys come through the X server (XTest), the
// dialogs are Qt's own.
#include "KeyboardWalk.h"
#include "RunningShell.h"
#include "ScreenInput.h"

#include "Platform/UserDefaults.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Onboarding/OnboardingModel.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Sound/SoundStore.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/TabOrder.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Onboarding/TriggerChips.h"
#include "Views/Popup/PopupController.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/SliderRow.h"
#include "Views/Settings/Cameras/CameraAdvancedSection.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Cameras/CamerasTab.h"
#include "Views/Settings/GeneralTab.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Settings/Sound/AnnouncementRow.h"
#include "Views/Settings/Sound/SoundTab.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"
#include "Views/Tunnel/TunnelSettingsView.h"
#include "Views/Tunnel/WireGuardDropZone.h"

#include "ConsoleTestServer.h"
#include "ScreenGrab.h"
#include "Support/WhenModal.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QAccessible>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// A console address on the loopback where nothing answers.
const QString silentConsole = QStringLiteral("127.0.0.1:9");
const QString wizardTitle = QStringLiteral("Nevrel einrichten");

class SettingsRoadScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(ScreenGrab::onX11());
        ASSERT_TRUE(person.connected());
    }

    // The settings window from the tray menu, in front with the keyboard.

    // Clicks the tab's button and waits for its page.
    template <typename Page>
    Page* showTab(SettingsWindow& window, SettingsTab tab)
    {
        SettingsTabButton* button = window.tabBar()->button(tab);
        ScreenInput::click(person, *button);
        Page* page = nullptr;
        TestEventLoop::waitUntil([&] {
            page = qobject_cast<Page*>(window.page());
            if (page == nullptr) {
                page = window.page() != nullptr ? window.page()->findChild<Page*>() : nullptr;
            }
            return page != nullptr && page->isVisible();
        });
        return page;
    }

    // What a file dialog showed.
    struct FileDialogSeen {
        QString title;
        // What its confirming button says.
        QString accept;
        // The folder it showed first.
        QString folder;
    };

    // `open` brings a file dialog; it is answered as a person does: `typed`
    // entered as the file's path and confirmed with Return, or with Escape
    // where nothing is typed. None where no dialog came.
    std::optional<FileDialogSeen> answerFileDialog(const std::function<void()>& open, const QString& typed)
    {
        std::optional<FileDialogSeen> seen;
        bool done = false;
        whenModal<QFileDialog>([&, typed](QFileDialog& dialog) {
            auto* box = dialog.findChild<QDialogButtonBox*>();
            QPushButton* accept = box != nullptr ? box->button(QDialogButtonBox::Open) : nullptr;
            seen = FileDialogSeen{dialog.windowTitle(), accept != nullptr ? accept->text() : QString(),
                                  QDir(dialog.directory()).canonicalPath()};
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr || !ScreenInput::activate(dialog)) {
                dialog.reject();
                done = true;
                return;
            }
            if (typed.isEmpty()) {
                person.type({XK_Escape});
            } else {
                name->setText(typed);
                person.type({XK_Return});
            }
            done = true;
        });
        open();
        EXPECT_TRUE(
            TestEventLoop::waitUntil([&] { return done && QApplication::activeModalWidget() == nullptr; }, 20000))
            << "the dialog did not come or did not go";
        return seen;
    }

    XTestKeyboard person;
};

// Waits until the control stays where it is on the screen over several
// turns of the event loop (a section that opened may still move the page).
bool staysPut(const QWidget& control)
{
    QPoint last = control.mapToGlobal(QPoint(0, 0));
    int still = 0;
    return TestEventLoop::waitUntil([&] {
        const QPoint now = control.mapToGlobal(QPoint(0, 0));
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    });
}

// Every control of the camera page, scrolled to as a person scrolls, lies
// whole inside the page's visible part, and the pointer put on its middle
// meets that control and nothing else.
void expectEveryControlWithinReach(QWidget& window, CameraDetailPage& page)
{
    const QList<QWidget*> controls = KeyboardWalk::controls(window);
    int onPage = 0;
    for (QWidget* control : controls) {
        if (!page.isAncestorOf(control)) {
            continue;
        }
        ++onPage;
        SCOPED_TRACE(KeyboardWalk::nameOf(control).toStdString());
        EXPECT_TRUE(ScreenInput::scrollIntoSight(page, *control)) << "never whole in sight";
        const QRect view(page.viewport()->mapToGlobal(QPoint(0, 0)), page.viewport()->size());
        const QRect frame(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_TRUE(view.contains(frame)) << "outside the page";
        QWidget* hit = QApplication::widgetAt(frame.center());
        EXPECT_TRUE(hit != nullptr && (hit == control || control->isAncestorOf(hit)))
            << "the pointer meets " << KeyboardWalk::nameOf(hit).toStdString();
    }
    EXPECT_GT(onPage, 10);
}

// "Webhook jetzt testen" does what "Test-Popup" does: the entry's popup
// without an event, whatever the webhook switch says. It sends no request
// (a stand-in for the relay's webhook endpoint hears nothing, however long
// it listens) and records nothing; only an entry without a stream source
// cannot open one. With the switch on, the page shows the entry's long call
// address in one shortened line and still fits the settings window: the
// switch and "Kopieren" work with the pointer.
TEST_F(SettingsRoadScreens, TheWebhookTestOpensTheEntrysPopupAndSendsNothing)
{
    struct Case {
        const char* name;
        bool webhookSwitch;
        QString webhookId;
        QString stream;
        bool enabled;
    };
    const QString longId = QStringLiteral("haustuer-klingel-vorne-links-am-gartentor-neben-der-garage");
    const QList<Case> cases{
        {"switch off, no id", false, QString(), QStringLiteral("rtsp://127.0.0.1:9/door"), true},
        {"switch on with a long id", true, longId, QStringLiteral("rtsp://127.0.0.1:9/door"), true},
        {"no stream source", true, QStringLiteral("haustuer"), QString(), false},
    };
    // A loopback address of its own, so the relay's fixed port is free.
    const QHostAddress endpoint(QStringLiteral("127.38.47.2"));
    auto relay = ConsoleTestServer::plainHttp();
    ASSERT_TRUE(relay->listen(endpoint, AppConfig::webhookPort));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningShell running([&c](SettingsStore& settings) {
            WebhookMapping door;
            door.webhookId = c.webhookId;
            door.webhookTriggerEnabled = c.webhookSwitch;
            door.rtspsURL = c.stream;
            settings.setMappings({door});
        });
        UserDefaults& defaults = running.context().defaults();
        ASSERT_TRUE(AppConfig::setRelayHost(defaults, QStringLiteral("127.0.0.1:9")));
        ASSERT_TRUE(AppConfig::setWebhookHost(defaults, endpoint.toString()));
        SettingsWindow* window = ScreenInput::openSettings(running);
        ASSERT_NE(window, nullptr);
        auto* page = showTab<CameraDetailPage>(*window, SettingsTab::cameras);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(ScreenInput::openAdvanced(person, *page));
        const CameraAdvancedSection::Parts& parts = page->advanced()->parts();
        if (c.webhookSwitch && c.enabled) {
            KitLabel& address = *parts.callAddress;
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return address.isVisible(); }));
            ASSERT_GT(address.text().size(), 100);
            ScreenGrab::save(ScreenGrab::grab(*window), QStringLiteral("camera-page-long-address"));
            expectEveryControlWithinReach(*window, *page);
            // One line, cut short: the whole address is the tool tip's
            // and the clipboard's.
            EXPECT_LT(address.width(), address.fontMetrics().horizontalAdvance(address.text()));
            EXPECT_EQ(address.toolTip(), address.text());
            const QRect view(page->viewport()->mapToGlobal(QPoint(0, 0)), page->viewport()->size());
            EXPECT_TRUE(view.contains(QRect(address.mapToGlobal(QPoint(0, 0)), address.size())));

            KitButton& copy = *parts.copyButton;
            ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, copy));
            ScreenInput::click(person, copy);
            EXPECT_TRUE(TestEventLoop::waitUntil([&] { return copy.text() == QStringLiteral("Kopiert"); }));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), address.text());

            QWidget& toggle = *parts.webhookToggle->toggle();
            const auto switched = [&](bool on) {
                return TestEventLoop::waitUntil(
                    [&] { return running.settings().mappings().value(0).webhookTriggerEnabled == on; });
            };
            // A click each, as a person clicks: once the page stands still,
            // and not so soon after the last that it makes a double click.
            const auto press = [&] {
                TestEventLoop::spin(QApplication::doubleClickInterval() + 100);
                ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, toggle));
                ASSERT_TRUE(staysPut(toggle));
                ScreenInput::click(person, toggle);
            };
            press();
            EXPECT_TRUE(switched(false)) << "the switch turns off";
            EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !address.isVisible(); }));
            press();
            EXPECT_TRUE(switched(true)) << "and on again";
        }
        KitButton& test = *parts.webhookTestButton;
        ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, test));
        EXPECT_TRUE(test.toolTip().isEmpty()) << test.toolTip().toStdString();
        ASSERT_EQ(test.isEnabled(), c.enabled);
        if (!c.enabled) {
            continue;
        }
        // As a person clicks: not so soon after the switch that it makes a
        // double click, and once the link stands still.
        TestEventLoop::spin(QApplication::doubleClickInterval() + 100);
        ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, test));
        ASSERT_TRUE(staysPut(test));
        ScreenInput::click(person, test);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running.shell().popups()->popupCount() == 1; }));
        EXPECT_TRUE(running.context().eventLog()->history().records().isEmpty()) << "a test records no event";
        // A request would leave at the press and reach the loopback at
        // once; a few seconds leave it time even on a busy machine.
        EXPECT_FALSE(TestEventLoop::waitUntil([&] { return !relay->requests().isEmpty(); }, 3000))
            << "a test sends no webhook";
    }
}

// On "Kameras" Tab goes down the page as it reads: from the tab bar to the
// camera rows in their order, then to "Kamera hinzufügen …" at the foot of
// the sidebar, then into the camera's page; Shift+Tab goes the same way
// back.
TEST_F(SettingsRoadScreens, TabGoesDownTheCameraRowsBeforeTheAddButton)
{
    RunningShell running([](SettingsStore& settings) {
        settings.setProtectHost(silentConsole);
        WebhookMapping door;
        door.label = QStringLiteral("Haustür");
        door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:9/door");
        WebhookMapping garden;
        garden.label = QStringLiteral("Garten");
        garden.webhookId = QStringLiteral("garten");
        WebhookMapping yard;
        yard.label = QStringLiteral("Hof");
        yard.webhookId = QStringLiteral("hof");
        settings.setMappings({door, garden, yard});
    });
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    auto* tab = showTab<CamerasTab>(*window, SettingsTab::cameras);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->rows().size(), 3);
    ASSERT_NE(tab->detail(), nullptr);
    SettingsTabButton& cameras = *window->tabBar()->button(SettingsTab::cameras);
    for (int i = 0; i < 60 && QApplication::focusWidget() != &cameras; ++i) {
        KeyboardWalk::pressAndFollow(person, XK_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), &cameras);

    const QList<QWidget*> down{tab->rows()[0], tab->rows()[1], tab->rows()[2], tab->addButton()};
    for (QWidget* expected : down) {
        QWidget* stop = KeyboardWalk::pressAndFollow(person, XK_Tab);
        EXPECT_EQ(stop, expected) << "Tab went to " << KeyboardWalk::nameOf(stop).toStdString() << " instead of "
                                  << KeyboardWalk::nameOf(expected).toStdString();
    }
    QWidget* onPage = KeyboardWalk::pressAndFollow(person, XK_Tab);
    EXPECT_TRUE(onPage != nullptr && tab->detail()->isAncestorOf(onPage))
        << "after the sidebar: " << KeyboardWalk::nameOf(onPage).toStdString();
    for (qsizetype i = down.size() - 1; i >= 0; --i) {
        QWidget* stop = KeyboardWalk::pressAndFollow(person, XK_Tab, true);
        EXPECT_EQ(stop, down[i]) << "Shift+Tab went to " << KeyboardWalk::nameOf(stop).toStdString();
    }
    EXPECT_EQ(KeyboardWalk::pressAndFollow(person, XK_Tab, true), &cameras);
}

// Removing the tunnel while its test waits for a peer that never answers
// ends the test: the empty page shows no result, and the next import starts
// with a test button that can be pressed and no result line. The new test
// then reports its own peer.
TEST_F(SettingsRoadScreens, RemovingTheTunnelWhileItsTestRunsEndsTheTest)
{
    // The peer: a port that takes the handshake and never answers.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(peer.localPort());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unterwegs.conf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.7.0.2/32\n\n"
                    "[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nEndpoint = " +
                    endpoint + "\nAllowedIPs = 10.7.0.0/24\n")
                       .toUtf8());
    }
    RunningShell running([](SettingsStore& settings) { settings.setProtectHost(silentConsole); });
    ConnectionRouter& router = running.context().router();
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    auto* page = showTab<TunnelSettingsView>(*window, SettingsTab::remote);
    ASSERT_NE(page, nullptr);

    const auto import = [&] {
        // The drop zone's click opens the file dialog, where the path is
        // typed and confirmed with Return.
        whenModal<QFileDialog>([this, path](QFileDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            ASSERT_TRUE(ScreenInput::activate(dialog));
            name->setText(path);
            person.type({XK_Return});
        });
        ScreenInput::click(person, *page->dropZone());
        return TestEventLoop::waitUntil([&] { return page->statusCard()->isVisible(); }, 20000);
    };
    ASSERT_TRUE(import());
    ScreenInput::click(person, *page->testButton());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return page->testButton()->text() == QStringLiteral("Teste …"); }));

    QPointer<QMessageBox> confirmation;
    ScreenInput::click(person, *page->removeButton());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        QMessageBox* box = page->removeConfirmation();
        confirmation = box;
        return box != nullptr && box->isVisible();
    }));
    ASSERT_TRUE(ScreenInput::activate(*confirmation));
    QPushButton* remove = nullptr;
    for (QPushButton* button : confirmation->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Entfernen")) {
            remove = button;
        }
    }
    ASSERT_NE(remove, nullptr);
    ScreenInput::click(person, *remove);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return page->emptyState()->isVisible(); }));
    EXPECT_FALSE(router.isTesting()) << "the removal ended the test";
    EXPECT_FALSE(page->testLine()->isVisible()) << page->testLine()->text().toStdString();

    ASSERT_TRUE(import());
    EXPECT_EQ(page->testButton()->text(), QStringLiteral("Jetzt testen"));
    EXPECT_TRUE(page->testButton()->isEnabled());
    EXPECT_FALSE(page->testLine()->isVisible()) << page->testLine()->text().toStdString();

    // The new test answers for its own peer, after its handshake wait.
    ScreenInput::click(person, *page->testButton());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return page->testLine()->isVisible(); },
                                         int(ConnectionRouter::testHandshakeTimeout * 1000) + 20000));
    EXPECT_EQ(page->testLine()->text(),
              QStringLiteral("Keine Antwort von %1. Prüfe Adresse und Port-Weiterleitung.").arg(endpoint));
}

// The wizard's end brings the status panel of a desktop without a tray only
// after a first start, with the keyboard the wizard had; a wizard opened
// from the settings closes back to the settings window.
TEST_F(SettingsRoadScreens, OnlyTheFirstStartsWizardLeavesThePanelWhenItCloses)
{
    struct Case {
        const char* name;
        bool configured;
        bool panel;
    };
    const QList<Case> cases{
        {"first start", false, true},
        {"opened with \"Ändern …\"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningShell running([&c](SettingsStore& settings) {
            if (c.configured) {
                settings.setProtectHost(silentConsole);
                WebhookMapping door;
                door.label = QStringLiteral("Haustür");
                settings.setMappings({door});
            }
        });
        TrayController& tray = *running.shell().tray();
        ASSERT_FALSE(tray.hasTrayHost()) << "the test's display has no tray";
        // The panel shown at start was closed as the shell came up; a
        // person reaches the wizard later than the panel's guard against a
        // second click after a close (0.3 s) lasts.
        QElapsedTimer sinceStart;
        sinceStart.start();
        TestEventLoop::waitUntil([&] { return sinceStart.elapsed() > 500; });
        SettingsWindow* settings = nullptr;
        if (c.configured) {
            settings = ScreenInput::openSettings(running);
            ASSERT_NE(settings, nullptr);
            QAbstractButton* change = RunningShell::button(*settings, QStringLiteral("Ändern …"));
            ASSERT_NE(change, nullptr);
            ScreenInput::click(person, *change);
        }
        QPointer<QWidget> wizard;
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            wizard = RunningShell::window(wizardTitle);
            return wizard != nullptr;
        }));
        ASSERT_TRUE(ScreenInput::activate(*wizard));
        person.askToClose(static_cast<xcb_window_t>(wizard->winId()));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return wizard.isNull(); }));
        QCoreApplication::processEvents();
        const bool panelShown = tray.panel() != nullptr && tray.panel()->isVisible();
        EXPECT_EQ(panelShown, c.panel);
        if (panelShown) {
            // The person was at the wizard's keys: the panel in its place has
            // the keyboard.
            EXPECT_TRUE(TestEventLoop::waitUntil([&] { return tray.panel()->isActiveWindow(); }))
                << "the panel after the wizard has no keyboard";
        }
        if (settings != nullptr) {
            EXPECT_TRUE(settings->isVisible());
        }
    }
}

// On a profile that is set up, the wizard's console page starts from the
// address in use whichever way it was opened: "Einrichtung …" from the tray
// (its welcome page first) or "Ändern …" in the settings.
TEST_F(SettingsRoadScreens, TheWizardsConsolePageShowsTheStoredAddressHoweverItWasOpened)
{
    const QString stored = QStringLiteral("127.0.0.1:7443");
    struct Case {
        const char* name;
        bool fromTray;
    };
    const QList<Case> cases{{"Einrichtung …", true}, {"Ändern …", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningShell running([&stored](SettingsStore& settings) {
            settings.setProtectHost(stored);
            WebhookMapping door;
            door.label = QStringLiteral("Haustür");
            settings.setMappings({door});
        });
        if (c.fromTray) {
            running.chooseMenuEntry(QStringLiteral("Einrichtung …"));
        } else {
            SettingsWindow* settings = ScreenInput::openSettings(running);
            ASSERT_NE(settings, nullptr);
            QAbstractButton* change = RunningShell::button(*settings, QStringLiteral("Ändern …"));
            ASSERT_NE(change, nullptr);
            ScreenInput::click(person, *change);
        }
        QWidget* wizard = nullptr;
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            wizard = RunningShell::window(wizardTitle);
            return wizard != nullptr;
        }));
        ASSERT_TRUE(ScreenInput::activate(*wizard));
        if (c.fromTray) {
            QAbstractButton* next = RunningShell::button(*wizard, QStringLiteral("Weiter"));
            ASSERT_NE(next, nullptr);
            ScreenInput::click(person, *next);
        }
        TokenTextField* address = nullptr;
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            address = wizard->findChild<TokenTextField*>(QStringLiteral("address"));
            return address != nullptr && address->isVisible();
        }));
        EXPECT_EQ(address->editor()->text(), stored);
    }
}

// "Datei auswählen …" of the WireGuard import (the drop zone's click) opens
// its file dialog in the home folder, not in the folder the program was
// started from, and then in the folder of the file last chosen, whether on
// the wizard's last page or on the "Unterwegs" page.
TEST_F(SettingsRoadScreens, TheWireGuardDialogOpensAtHomeThenWhereTheLastFileWas)
{
    QTemporaryDir firstFolder;
    QTemporaryDir secondFolder;
    const QString first = firstFolder.filePath(QStringLiteral("unterwegs.conf"));
    const QString second = secondFolder.filePath(QStringLiteral("zweite.conf"));
    for (const QString& path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Interface]\n");
    }
    // The program is started from another folder than the home folder.
    QTemporaryDir started;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    RunningShell running([](SettingsStore& settings) {
        settings.setProtectHost(silentConsole);
        WebhookMapping door;
        door.label = QStringLiteral("Haustür");
        settings.setMappings({door});
    });

    // Clicks the drop zone and notes the folder its dialog shows; a path is
    // typed and confirmed with Return, or the dialog is left with Escape.
    const auto open = [&](WireGuardDropZone& zone, const QString& typed) -> std::optional<QString> {
        const std::optional<FileDialogSeen> seen = answerFileDialog([&] { ScreenInput::click(person, zone); }, typed);
        if (!seen)
            return std::nullopt;
        return seen->folder;
    };
    const QString home = QDir(QDir::homePath()).canonicalPath();

    // The wizard, opened from the menu and turned to its last page.
    running.chooseMenuEntry(QStringLiteral("Einrichtung …"));
    QWidget* wizard = nullptr;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        wizard = RunningShell::window(wizardTitle);
        return wizard != nullptr;
    }));
    auto* model = wizard->findChild<OnboardingModel*>();
    ASSERT_NE(model, nullptr);
    model->setStep(OnboardingModel::Step::travel);
    WireGuardDropZone* zone = nullptr;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        zone = wizard->findChild<WireGuardDropZone*>();
        return zone != nullptr && zone->isVisible();
    }));
    ASSERT_TRUE(ScreenInput::activate(*wizard));
    EXPECT_EQ(open(*zone, first), home) << "the wizard's first dialog";
    EXPECT_EQ(open(*zone, QString()), QDir(firstFolder.path()).canonicalPath()) << "the wizard's second dialog";
    wizard->close();

    // The "Unterwegs" page goes on from the folder last chosen.
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    auto* page = showTab<TunnelSettingsView>(*window, SettingsTab::remote);
    ASSERT_NE(page, nullptr);
    zone = page->findChild<WireGuardDropZone*>();
    ASSERT_TRUE(zone != nullptr && zone->isVisible());
    EXPECT_EQ(open(*zone, second), QDir(firstFolder.path()).canonicalPath()) << "the page's first dialog";
    EXPECT_EQ(open(*zone, QString()), QDir(secondFolder.path()).canonicalPath()) << "the page's second dialog";
    QDir::setCurrent(before);
}

// One Tab from the foot of the camera sidebar into the camera's page is one
// stop: the focus goes straight to the page's first control as it reads (a
// detection chip, built once the console listed its camera) and stays
// there; nothing hands it on by itself afterwards.
TEST_F(SettingsRoadScreens, OneTabFromTheSidebarIntoTheCameraPageIsOneStop)
{
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    console.route("GET", "/proxy/protect/integration/v1/cameras",
                  TestResponse::json(R"([{"id":"cam-door","name":"Haustür","type":"UVC G4 Doorbell",)"
                                     R"("state":"CONNECTED"}])"));
    RunningShell running([&console](SettingsStore& settings) {
        settings.setProtectHost(console.address());
        EXPECT_TRUE(settings.setProtectAPIKey(QStringLiteral("console-api-key")));
        settings.setProtectCertificateFingerprint(console.fingerprint());
        WebhookMapping door;
        door.label = QStringLiteral("Haustür");
        door.protectCameraId = QStringLiteral("cam-door");
        settings.setMappings({door});
    });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !running.context().session()->cameras().isEmpty(); }))
        << "the console's cameras never came";
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    auto* tab = showTab<CamerasTab>(*window, SettingsTab::cameras);
    ASSERT_NE(tab, nullptr);
    CameraDetailPage* page = tab->detail();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        auto* chips = page->findChild<TriggerChips*>();
        return chips != nullptr && chips->isVisible();
    })) << "no detection chips on the camera's page";
    QWidget* add = tab->addButton();
    for (int i = 0; i < 60 && QApplication::focusWidget() != add; ++i) {
        KeyboardWalk::pressAndFollow(person, XK_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), add);
    const QList<QWidget*> order = TabOrder::readingOrder(page->widget());
    ASSERT_FALSE(order.isEmpty());
    QWidget* firstControl = order.first();
    EXPECT_TRUE(page->findChild<TriggerChips*>()->isAncestorOf(firstControl))
        << "the page reads from " << KeyboardWalk::nameOf(firstControl).toStdString();

    QStringList stops;
    QList<QWidget*> reached;
    const QMetaObject::Connection follow =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
            stops.append(KeyboardWalk::nameOf(now));
            reached.append(now);
        });
    person.type({XK_Tab});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !stops.isEmpty(); }, 3000)) << "Tab moved nothing";
    // Long enough for a second move that would follow by itself.
    TestEventLoop::waitUntil([] { return false; }, 1500);
    QObject::disconnect(follow);
    EXPECT_EQ(reached, QList<QWidget*>{firstControl})
        << "one Tab went " << stops.join(QStringLiteral(" → ")).toStdString();
    EXPECT_EQ(QApplication::focusWidget(), firstControl);
}

// "MP3 hinzufügen …" opens a file dialog titled "MP3 hinzufügen" whose
// confirming button says "Hinzufügen". It starts in the home folder, not in
// the folder the program was started from; once a file was chosen, in that
// file's folder.
TEST_F(SettingsRoadScreens, TheMp3DialogSaysHinzufuegenAndOpensAtHomeThenWhereTheLastFileWas)
{
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("Klingel.mp3"));
    {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ID3");
    }
    // The program is started from another folder than the home folder.
    QTemporaryDir started;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    RunningShell running([](SettingsStore& settings) { settings.setProtectHost(silentConsole); });
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    auto* page = showTab<SoundTab>(*window, SettingsTab::sound);
    ASSERT_NE(page, nullptr);

    // Opens the dialog with the pointer and notes what it shows; a path is
    // typed and confirmed with Return, or the dialog is left with Escape.
    const auto open = [&](const QString& typed) {
        return answerFileDialog(
            [&] {
                QAbstractButton* add = RunningShell::button(*page, QStringLiteral("MP3 hinzufügen …"));
                EXPECT_NE(add, nullptr);
                if (add != nullptr && ScreenInput::scrollIntoSight(*page, *add) && staysPut(*add)) {
                    ScreenInput::click(person, *add);
                }
            },
            typed);
    };

    const std::optional<FileDialogSeen> first = open(chosen);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->title, QStringLiteral("MP3 hinzufügen"));
    EXPECT_EQ(first->accept, QStringLiteral("Hinzufügen"));
    EXPECT_EQ(first->folder, QDir(QDir::homePath()).canonicalPath());

    const std::optional<FileDialogSeen> second = open(QString());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->folder, QDir(folder.path()).canonicalPath());
    QDir::setCurrent(before);
}

// Where this installation has no speech program, the Ton page says so in
// German and in words the person can act on: what still works, and where
// the program belongs beside the installed program, not where this build
// happens to lie, and no pointer into an English document.
TEST_F(SettingsRoadScreens, TheTonPageSaysInGermanWhatToDoWithoutTheSpeechProgram)
{
    RunningShell running;
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    auto* page = showTab<SoundTab>(*window, SettingsTab::sound);
    ASSERT_NE(page, nullptr);
    // The first entry, a built-in recording of a text, is open in the editor.
    KitLabel* why = nullptr;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        why = page->content()->findChild<KitLabel*>(QStringLiteral("speechUnavailable"));
        return why != nullptr && why->isVisible();
    }));
    const QString text = why->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ansagen aus Text brauchen die Sprachausgabe Piper")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("MP3-Dateien"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("„lib/nevrel/piper“"))) << text.toStdString();
    for (const QString& foreign : {QStringLiteral("README"), QStringLiteral("Speech program"),
                                   QCoreApplication::applicationDirPath(), QStringLiteral("„/")}) {
        EXPECT_FALSE(text.contains(foreign)) << text.toStdString();
    }
}

} // namespace

namespace {

// Presses a button as a screen reader does, through its accessible action:
// a modal dialog holds back the pointer and the keys, not this.
void pressThroughAction(QWidget& button)
{
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(spoken, nullptr);
    ASSERT_NE(spoken->actionInterface(), nullptr);
    spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The visible focus rings of a window.
int visibleRings(const QWidget& window)
{
    int shown = 0;
    for (const QWidget* ring : window.findChildren<QWidget*>(QStringLiteral("focusRing"))) {
        shown += ring->isVisible() ? 1 : 0;
    }
    return shown;
}

// A tab chosen while a control of the page has the focus (through the tab's
// accessible action, as a screen reader chooses it) takes the focus from the
// page that goes. Its ring shows while the window lays itself out without
// that page, which moves the tab bar under the ring: the ring shows once,
// around the tab, and the window goes on. The keyboard went along the tab
// bar before, so the tab's ring was made at the tab bar's other place.
TEST_F(SettingsRoadScreens, ATabChosenWhileThePageHasTheFocusTakesItWithItsRing)
{
    RunningShell running([](SettingsStore& settings) { settings.setProtectHost(silentConsole); });
    SettingsWindow* window = ScreenInput::openSettings(running);
    ASSERT_NE(window, nullptr);
    SettingsTabBar& bar = *window->tabBar();
    SettingsTabButton& general = *bar.button(SettingsTab::general);
    SettingsTabButton& cameras = *bar.button(SettingsTab::cameras);
    for (int i = 0; i < 60 && QApplication::focusWidget() != &general; ++i) {
        KeyboardWalk::pressAndFollow(person, XK_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), &general);
    for (const unsigned int key : {XK_Right, XK_Right, XK_Left, XK_Left}) {
        ASSERT_NE(KeyboardWalk::pressAndFollow(person, key), nullptr);
    }
    auto* page = showTab<GeneralTab>(*window, SettingsTab::general);
    ASSERT_NE(page, nullptr);
    DisclosureButton& advanced = *page->parts().advancedButton;
    ScreenInput::click(person, advanced);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return advanced.hasFocus(); }));

    const QPointer<GeneralTab> left(page);
    pressThroughAction(cameras);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return left.isNull() && cameras.hasFocus(); }));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return FocusRing::shows(&cameras) && visibleRings(*window) == 1; }))
        << visibleRings(*window) << " rings show";
    EXPECT_TRUE(cameras.isSelected());
}

// A settings page's question or file dialog runs an event loop of its own,
// and a screen reader can choose another tab meanwhile: the page that asked
// is gone when the answer comes. The answer then changes nothing, and the
// window and the program go on.
TEST_F(SettingsRoadScreens, APageThatWentWhileItsDialogWasOpenTakesNoAnswer)
{
    QTemporaryDir folder;
    const QString exported = folder.filePath(QStringLiteral("export.json"));
    const QString offered = folder.filePath(QStringLiteral("nevrel-einstellungen.json"));
    {
        QFile file(offered);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"version":1,"mappings":[]})");
    }
    // Types the path into the file dialog and confirms it with Return.
    const auto choosePath = [this](const QString& path) {
        return [this, path](QWidget& shown) {
            auto& dialog = static_cast<QFileDialog&>(shown);
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            ASSERT_TRUE(ScreenInput::activate(dialog));
            name->setText(path);
            person.type({XK_Return});
        };
    };
    // Clicks the question's button of that title.
    const auto answer = [this](const QString& title) {
        return [this, title](QWidget& shown) {
            ASSERT_TRUE(ScreenInput::activate(shown));
            QAbstractButton* button = RunningShell::button(shown, title);
            ASSERT_NE(button, nullptr);
            ScreenInput::click(person, *button);
        };
    };
    // The page's control that opens the dialog, clicked; a right click on an
    // announcement opens its menu, where the entry of that title is clicked.
    const auto clickOn = [this](const QString& text) {
        return [this, text](QScrollArea& page) {
            QAbstractButton* control = RunningShell::button(page, text);
            ASSERT_NE(control, nullptr);
            ASSERT_TRUE(ScreenInput::scrollIntoSight(page, *control));
            ASSERT_TRUE(staysPut(*control));
            ScreenInput::click(person, *control);
        };
    };
    const auto openAdvancedThen = [clickOn](const QString& text) {
        return [clickOn, text](QScrollArea& page) {
            auto& general = static_cast<GeneralTab&>(page);
            if (!general.parts().advanced->isVisible()) {
                RunningShell::click(*general.parts().advancedButton);
                ASSERT_TRUE(TestEventLoop::waitUntil([&] { return general.parts().advanced->isVisible(); }));
            }
            clickOn(text)(page);
        };
    };
    const auto announcementMenu = [this](const QString& entry) {
        return [this, entry](QScrollArea& page) {
            AnnouncementRow* row = nullptr;
            ASSERT_TRUE(TestEventLoop::waitUntil([&] {
                row = page.findChild<AnnouncementRow*>();
                return row != nullptr && row->isVisible();
            })) << "no announcement on the page";
            ASSERT_TRUE(ScreenInput::scrollIntoSight(page, *row));
            const QPoint centre = row->mapToGlobal(row->rect().center());
            person.moveTo(centre.x(), centre.y());
            person.rightClick();
            QMenu* menu = nullptr;
            ASSERT_TRUE(TestEventLoop::waitUntil([&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu != nullptr && menu->isVisible();
            }));
            for (QAction* action : menu->actions()) {
                if (action->text() == entry) {
                    ScreenInput::click(person, *menu, menu->actionGeometry(action).center());
                }
            }
        };
    };
    using Show = std::function<QScrollArea*(SettingsWindow&)>;
    const Show general = [this](SettingsWindow& window) { return showTab<GeneralTab>(window, SettingsTab::general); };
    const Show camera = [this](SettingsWindow& window) {
        return showTab<CameraDetailPage>(window, SettingsTab::cameras);
    };
    const Show sound = [this](SettingsWindow& window) { return showTab<SoundTab>(window, SettingsTab::sound); };
    struct Case {
        const char* name;
        Show show;
        std::function<void(QScrollArea&)> open;
        const char* dialogClass;
        std::function<void(QWidget&)> reply;
    };
    const QList<Case> cases{
        {"the export's file dialog", general, openAdvancedThen(QStringLiteral("Konfiguration exportieren …")),
         "QFileDialog", choosePath(exported)},
        {"the import's file dialog", general, openAdvancedThen(QStringLiteral("Importieren …")), "QFileDialog",
         choosePath(offered)},
        {"the question before a camera goes", camera, clickOn(QStringLiteral("Kamera entfernen")), "QMessageBox",
         answer(QStringLiteral("Entfernen"))},
        {"the question before an announcement goes", sound, announcementMenu(QStringLiteral("Löschen")), "QMessageBox",
         answer(QStringLiteral("Löschen"))},
        {"the new name of an announcement", sound, announcementMenu(QStringLiteral("Umbenennen …")), "QInputDialog",
         answer(QStringLiteral("Umbenennen"))},
        {"the file of a new announcement", sound, clickOn(QStringLiteral("MP3 hinzufügen …")), "QFileDialog",
         choosePath(offered)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningShell running([](SettingsStore& settings) {
            settings.setProtectHost(silentConsole);
            WebhookMapping door;
            door.label = QStringLiteral("Haustür");
            door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:9/door");
            settings.setMappings({door});
        });
        SettingsWindow* window = ScreenInput::openSettings(running);
        ASSERT_NE(window, nullptr);
        QScrollArea* page = c.show(*window);
        ASSERT_NE(page, nullptr);
        const QList<WebhookMapping> cameras = running.settings().mappings();
        const qsizetype announcements = running.context().sounds()->settings().announcements.size();

        // With the dialog open, another tab; once the page is gone, the
        // answer.
        const QPointer<QScrollArea> asked(page);
        SettingsTabButton& other = *window->tabBar()->button(SettingsTab::remote);
        bool answered = false;
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || !dialog->inherits(c.dialogClass) || !dialog->isVisible()) {
                return;
            }
            if (!other.isSelected()) {
                if (!other.property("nevrelPressed").toBool()) {
                    other.setProperty("nevrelPressed", true);
                    pressThroughAction(other);
                }
                return;
            }
            if (!asked.isNull()) {
                return;
            }
            poll->stop();
            poll->deleteLater();
            answered = true;
            c.reply(*dialog);
        });
        poll->start();
        c.open(*page);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return answered && QApplication::activeModalWidget() == nullptr; }))
            << "the dialog did not come, or the page stayed";
        other.setProperty("nevrelPressed", false);
        EXPECT_TRUE(other.isSelected());
        EXPECT_FALSE(QFile::exists(exported));
        EXPECT_EQ(running.settings().mappings().size(), cameras.size());
        EXPECT_EQ(running.context().sounds()->settings().announcements.size(), announcements);
    }
}

// A hand-edited configuration file is first asked about ("Konfiguration
// importieren?"), whatever it holds. Only once the person pressed
// "Importieren" does a file that cannot be taken come back as "Import
// fehlgeschlagen", naming every value the settings page cannot set, or
// saying that it is no configuration; nothing of the file is taken and the
// page's slider keeps showing the stored value. "Abbrechen" at the question
// ends it there, with no refusal.
TEST_F(SettingsRoadScreens, AnImportFileThatCannotBeTakenIsRefusedOnlyAfterImportieren)
{
    const auto exported = [](const std::function<void(QJsonObject&)>& edit) {
        QJsonObject document{{"schemaVersion", 1}};
        QJsonObject settings{{"mappings", QJsonArray()},    {"defaultPosition", "topRight"}, {"edgeMargin", 16},
                             {"autoCloseTimeout", 30},      {"screenTarget", "main"},        {"launchAtLogin", false},
                             {"protectHost", silentConsole}};
        edit(settings);
        document.insert("settings", settings);
        return QJsonDocument(document).toJson();
    };
    const QString margin = QStringLiteral("„Randabstand“ (edgeMargin) ist 99999 px, möglich sind 0 bis 120 px");
    const QString autoClose =
        QStringLiteral("„Automatisch schließen“ (autoCloseTimeout) ist -5 s, möglich sind 0 bis 300 s");
    struct Case {
        const char* name;
        QByteArray file;
        QString answer;
        // The refusal's text, none when no refusal may come.
        std::optional<QString> refusal;
    };
    const QList<Case> cases{
        {"a margin of 99999", exported([](QJsonObject& s) { s.insert("edgeMargin", 99999); }),
         QStringLiteral("Importieren"),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: ") + margin +
             QStringLiteral(". Es wurde nichts übernommen.")},
        {"an auto-close of -5", exported([](QJsonObject& s) { s.insert("autoCloseTimeout", -5); }),
         QStringLiteral("Importieren"),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: ") + autoClose +
             QStringLiteral(". Es wurde nichts übernommen.")},
        {"both out of range", exported([](QJsonObject& s) {
             s.insert("edgeMargin", 99999);
             s.insert("autoCloseTimeout", -5);
         }),
         QStringLiteral("Importieren"),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: ") + margin + QStringLiteral("; ") + autoClose +
             QStringLiteral(". Es wurde nichts übernommen.")},
        {"no configuration", QByteArrayLiteral(R"({"version":1,"mappings":[]})"), QStringLiteral("Importieren"),
         QStringLiteral("Die Datei ist keine gültige Konfiguration.")},
        {"both out of range, cancelled", exported([](QJsonObject& s) {
             s.insert("edgeMargin", 99999);
             s.insert("autoCloseTimeout", -5);
         }),
         QStringLiteral("Abbrechen"), std::nullopt},
    };
    QTemporaryDir folder;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("bearbeitet.json"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.file);
        }
        RunningShell running([](SettingsStore& settings) {
            settings.setProtectHost(silentConsole);
            settings.setEdgeMargin(40);
            settings.setAutoCloseTimeout(45);
            WebhookMapping door;
            door.label = QStringLiteral("Haustür");
            settings.setMappings({door});
        });
        SettingsStore& store = running.settings();
        const QByteArray before = *running.context().defaults().data(SettingsStore::storageKey);
        SettingsWindow* window = ScreenInput::openSettings(running);
        ASSERT_NE(window, nullptr);
        auto* page = showTab<GeneralTab>(*window, SettingsTab::general);
        ASSERT_NE(page, nullptr);
        if (!page->parts().advanced->isVisible()) {
            ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, *page->parts().advancedButton));
            ScreenInput::click(person, *page->parts().advancedButton);
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return page->parts().advanced->isVisible(); }));
        }

        // Every box that comes is read and shown: the question is answered
        // with the case's button, any other box closed with its cancelling
        // button, the way a person gets rid of it.
        QStringList boxes;
        QImage refusal;
        QPointer<QWidget> handled;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == handled || !modal->isVisible()) {
                return;
            }
            handled = modal;
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                ASSERT_TRUE(ScreenInput::activate(*dialog));
                name->setText(path);
                person.type({XK_Return});
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.append(box->text() + QStringLiteral("\n") + box->informativeText());
                ASSERT_TRUE(ScreenInput::activate(*box));
                QAbstractButton* press = box->escapeButton();
                if (box->text() == QStringLiteral("Konfiguration importieren?")) {
                    press = RunningShell::button(*box, c.answer);
                } else if (refusal.isNull()) {
                    refusal = ScreenGrab::grab(*box);
                }
                ASSERT_NE(press, nullptr);
                ScreenInput::click(person, *press);
            }
        });
        poll.start();
        QAbstractButton& importButton = *page->parts().importButton;
        ASSERT_TRUE(ScreenInput::scrollIntoSight(*page, importButton));
        ScreenInput::click(person, importButton);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !boxes.isEmpty(); }, 20000)) << "no answer to the file";
        // Long enough for a box that would come after the last one.
        TestEventLoop::waitUntil([] { return false; }, 1500);
        ASSERT_TRUE(TestEventLoop::waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        poll.stop();

        const std::string seen = boxes.join(QStringLiteral(" | ")).toStdString();
        ASSERT_EQ(boxes.size(), c.refusal ? 2 : 1) << seen;
        EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Konfiguration importieren?\n")))
            << "asked first: " << seen;
        if (c.refusal) {
            EXPECT_EQ(boxes.at(1), QStringLiteral("Import fehlgeschlagen\n") + *c.refusal) << seen;
            ScreenGrab::save(refusal, QStringLiteral("import-refused-%1").arg(i));
        }

        EXPECT_EQ(*running.context().defaults().data(SettingsStore::storageKey), before) << "nothing of the file";
        EXPECT_EQ(store.edgeMargin(), 40);
        EXPECT_EQ(store.autoCloseTimeout(), 45);
        ASSERT_EQ(store.mappings().size(), 1);
        EXPECT_EQ(store.mappings().at(0).label, QStringLiteral("Haustür"));

        auto* appearance = showTab<AppearanceTab>(*window, SettingsTab::appearance);
        ASSERT_NE(appearance, nullptr);
        EXPECT_EQ(appearance->parts().edgeMargin->valueLabel()->text(), QStringLiteral("40 px"));
    }
}

} // namespace
