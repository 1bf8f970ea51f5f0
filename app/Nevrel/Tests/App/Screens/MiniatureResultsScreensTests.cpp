// What becomes of a result a grown miniature of the running application
// asked for, on a private X server with and without a window manager: the
// pointer rests on the card until it grows, presses a button of it, and
// answers the question or file dialog from the keyboard (XTest), having
// gone elsewhere or not. A result the popup can show where it was asked for
// shows there; one that comes after the popup shrank back into a card is
// listed, with its reason, in the status panel's recent events.
#include "RecentEvents.h"
#include "RunningShell.h"

#include "Models/CameraAction.h"
#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/MiniatureCard.h"
#include "Views/Popup/PassthroughView.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupWindow.h"
#include "Views/Popup/SoundMenuRow.h"
#include "Views/Popup/SoundMenuView.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "AppCore/PopupLayoutMode.h"

#include "ConsoleTestServer.h"
#include "PointerScreens.h"
#include "ScreenGrab.h"
#include "Support/PopupParts.h"
#include "Support/WhenModal.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QByteArray resultsConsoleApi = "/proxy/protect/integration";
constexpr xcb_keysym_t returnKey = 0xff0d;
constexpr int cardWidth = 200;

class MiniatureResultsScreens : public PointerScreens {
protected:
    void SetUp() override
    {
        PointerScreens::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Qt's own file dialog, also where the desktop would offer its own.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(receiver->listen());
        // The receiver refuses the button's request.
        receiver->route("POST", "/tor", TestResponse::empty(403));
        ASSERT_TRUE(console.listen());
        // A camera with a speaker: its popup offers the announcements.
        console.route("GET", resultsConsoleApi + "/v1/cameras",
                      TestResponse::json(R"([{"id":"cam-garden","name":"Garten",)"
                                         R"("featureFlags":{"hasSpeaker":true,"hasMic":true}}])"));
        const QString hook = QStringLiteral("http://%1/tor").arg(receiver->address());
        running = std::make_unique<RunningShell>([this, hook](SettingsStore& settings) {
            settings.setProtectHost(console.address());
            EXPECT_TRUE(settings.setProtectAPIKey(QStringLiteral("console-api-key")));
            settings.setProtectCertificateFingerprint(console.fingerprint());
            WebhookMapping garden;
            garden.label = QStringLiteral("Garten");
            garden.webhookId = QStringLiteral("garten");
            garden.protectCameraId = QStringLiteral("cam-garden");
            garden.triggers = {TriggerKind::person};
            // Any stream address opens a popup; it need not answer (the
            // card slides in without a picture).
            garden.rtspsURL = QStringLiteral("rtsps://127.0.0.1:9/garten");
            CameraAction gate;
            gate.title = QStringLiteral("Tor");
            gate.url = hook;
            gate.method = CameraAction::Method::post;
            gate.icon = ActionIcon::door;
            gate.confirmBeforeRun = true;
            garden.actions = {gate};
            settings.setMappings({garden});
            settings.setPopupLayoutMode(PopupLayoutMode::miniature);
            settings.setAutoCloseTimeout(0);
        });
        ASSERT_TRUE(TestEventLoop::waitUntil([this] { return !running->context().session()->cameras().isEmpty(); }))
            << "the console's cameras never came";
        // The pointer starts away from the column of cards.
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        elsewhere = QPoint(visible.left() + 200, visible.center().y());
        moveTo(elsewhere);
    }

    void TearDown() override
    {
        running.reset();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    }

    // The camera's popup, opened by an event, slid in as a card and grown
    // under the resting pointer.
    PopupWindow* openAndGrow()
    {
        const WebhookMapping garden = running->settings().mappings().constFirst();
        emit running->context().triggered(TriggerEvent(garden.webhookId, std::nullopt, std::nullopt, Date::now(),
                                                       garden.id(), {TriggerKind::person}));
        PopupController& popups = *running->shell().popups();
        PopupWindow* popup = nullptr;
        const bool card = TestEventLoop::waitUntil(
            [&] {
                popup = popups.popupCount() == 1 ? popups.windows().constFirst() : nullptr;
                return popup != nullptr && popup->isVisible() && !PopupParts::isSliding(*popup) &&
                       popup->width() == cardWidth && !popup->testAttribute(Qt::WA_TransparentForMouseEvents);
            },
            15000);
        if (!card) {
            ADD_FAILURE() << "no card slid in";
            return nullptr;
        }
        if (!moveTo(popup->geometry().center())) {
            ADD_FAILURE() << "the pointer did not reach the card";
            return nullptr;
        }
        if (!TestEventLoop::waitUntil(
                [&] {
                    return !PopupParts::isCompact(*popup) && popup->width() > cardWidth &&
                           PopupParts::actionPill(*popup)->isVisible();
                },
                15000)) {
            ADD_FAILURE() << "the card did not grow under the pointer";
            return nullptr;
        }
        // Its controls have faded in (the fade's effect goes at its end).
        if (!TestEventLoop::waitUntil([&] { return PopupParts::chromeLayer(*popup)->graphicsEffect() == nullptr; }))
            ADD_FAILURE() << "the grown popup's controls did not fade in";
        return popup;
    }

    // Presses the grown popup's "Tor" and answers its question with Return,
    // the pointer gone elsewhere first or still on the popup.
    void confirmGate(PopupWindow& popup, bool pointerLeaves)
    {
        CircleIconButton* gate = nullptr;
        for (const ActionPillView::Entry& entry : PopupParts::actionPill(popup)->buttons()) {
            if (entry.action.title == QStringLiteral("Tor"))
                gate = entry.button;
        }
        ASSERT_NE(gate, nullptr);
        bool asked = false;
        whenModal<QMessageBox>([&](QMessageBox& box) {
            asked = box.text() == QStringLiteral("„Tor“ ausführen?");
            (void)QTest::qWaitForWindowExposed(&box, 5000);
            // Typed once the question has the keyboard, as a person types:
            // on a busy machine the window manager hands it over later
            // than the box shows.
            (void)QTest::qWaitForWindowActive(&box, 10000);
            if (pointerLeaves) {
                EXPECT_TRUE(moveTo(elsewhere));
            }
            input.type({returnKey});
            // Should the key not reach the box, the test goes on.
            if (!TestEventLoop::waitUntil([&] { return !box.isVisible(); }, 10000)) {
                ADD_FAILURE() << "Return did not answer the question";
                box.reject();
            }
        });
        ASSERT_TRUE(clickOn(*gate));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return asked; })) << "no question came";
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver->requestsTo("/tor").size() == 1; }))
            << "the confirmed request never went out";
    }

    // Chooses "MP3 hinzufügen …" in the grown popup's announcement menu
    // (a right click on it first, which picks nothing) and a file that is no
    // sound in the dialog, the pointer gone elsewhere.
    void addBrokenFile(PopupWindow& popup)
    {
        broken = files.filePath(QStringLiteral("kaputt.mp3"));
        {
            QFile file(broken);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("kein Ton, nur Text");
        }
        CircleIconButton* announce = PopupParts::announcementButton(popup);
        SoundMenuView* menu = PopupParts::announcementMenu(popup);
        ASSERT_TRUE(announce != nullptr && menu != nullptr) << "no talk controls";
        ASSERT_TRUE(clickOn(*announce));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !menu->isHidden(); }));
        SoundMenuRow* add = menu->rows().constLast();
        ASSERT_EQ(add->titleText(), QStringLiteral("MP3 hinzufügen …"));
        // A right click on a row picks nothing: no file dialog comes, for a
        // while after the button went up either.
        bool dialogCame = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog != nullptr && dialog->isVisible()) {
                    dialogCame = true;
                    dialog->reject();
                }
            }
        });
        watch.start();
        ASSERT_TRUE(moveTo(add->mapToGlobal(add->rect().center())));
        input.rightClick();
        (void)TestEventLoop::waitUntil([&] { return dialogCame; }, 2000);
        watch.stop();
        ASSERT_FALSE(dialogCame) << "a right click on „MP3 hinzufügen …“ opened the file dialog";
        ASSERT_FALSE(menu->isHidden()) << "a right click closed the menu";

        bool chosen = false;
        whenModal<QFileDialog>([&](QFileDialog& dialog) {
            (void)QTest::qWaitForWindowExposed(&dialog, 5000);
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            EXPECT_NE(name, nullptr);
            if (name != nullptr)
                name->setText(broken);
            EXPECT_TRUE(moveTo(elsewhere));
            input.type({returnKey});
            chosen = TestEventLoop::waitUntil([&] { return !dialog.isVisible(); }, 10000);
            if (!chosen)
                dialog.reject();
        });
        ASSERT_TRUE(clickOn(*add));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return chosen; })) << "no file was chosen";
    }

    QTemporaryDir files;
    QString broken;
    QPoint elsewhere;
    std::unique_ptr<ConsoleTestServer> receiver = ConsoleTestServer::plainHttp();
    ConsoleTestServer console;
    std::unique_ptr<RunningShell> running;
};

} // namespace

TEST_P(MiniatureResultsScreens, AResultThatComesAfterTheGrownCardShrankIsListedWithItsReason)
{
    struct Case {
        const char* name;
        std::function<void(PopupWindow&)> press;
        QString listed;
    };
    const Case cases[] = {
        {"a refused request confirmed by key", [this](PopupWindow& popup) { confirmGate(popup, true); },
         QStringLiteral("„Tor“ fehlgeschlagen – Server antwortete mit Status 403.")},
        {"a broken file chosen by key", [this](PopupWindow& popup) { addBrokenFile(popup); },
         QStringLiteral("„kaputt.mp3“ nicht hinzugefügt – Die Ansage konnte nicht gelesen werden (ungültige Angaben "
                        "oder Daten).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupWindow* window = openAndGrow();
        ASSERT_NE(window, nullptr);
        const QPointer<PopupWindow> popup(window);
        c.press(*window);
        ASSERT_FALSE(HasFatalFailure());
        // The pointer has gone: the popup is a card again.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] {
            const PopupWindow* shown = popup.data();
            return shown != nullptr && PopupParts::isCompact(*shown);
        })) << "the grown popup stayed grown with the pointer elsewhere";
        const auto listed = [&] {
            for (const QString& kind : RecentEvents::recorded(*running)) {
                if (kind.startsWith(c.listed))
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(TestEventLoop::waitUntil(listed, 30000))
            << "not in the recent events: " << RecentEvents::recorded(*running).join(u'|').toStdString();
        const QStringList shown = RecentEvents::inPanel(*running);
        EXPECT_TRUE(
            std::any_of(shown.begin(), shown.end(), [&](const QString& text) { return text.startsWith(c.listed); }))
            << "not in the status panel: " << shown.join(u'|').toStdString();
        running->shell().tray()->panel()->hide();
        ASSERT_TRUE(popup);
        popup->closePopup();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running->shell().popups()->popupCount() == 0; }));
    }
}

TEST_P(MiniatureResultsScreens, AResultTheGrownPopupShowsStaysOnItsButton)
{
    PopupWindow* window = openAndGrow();
    ASSERT_NE(window, nullptr);
    confirmGate(*window, false);
    ASSERT_FALSE(HasFailure());
    CircleIconButton* gate = PopupParts::actionPill(*window)->buttons().constFirst().button;
    EXPECT_TRUE(TestEventLoop::waitUntil([&] {
        return gate->toolTip() == QStringLiteral("Tor: Server antwortete mit Status 403.");
    })) << "the failure did not show on the button of the popup under the pointer";
    EXPECT_FALSE(PopupParts::isCompact(*window));
    // The popup took the result when it came: nothing listed then or since.
    for (const QString& kind : RecentEvents::recorded(*running))
        EXPECT_FALSE(kind.startsWith(QStringLiteral("„Tor“"))) << "listed although shown: " << kind.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, MiniatureResultsScreens, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });
