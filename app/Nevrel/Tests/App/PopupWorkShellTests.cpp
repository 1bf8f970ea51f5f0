// What a person starts from a popup of the running application and what
// becomes of it when the popup closes first: a button's webhook request
// (confirmed in its question box after the popup's time ran out, or still
// under way when the popup closes) against a loopback webhook receiver, and
// a sound file chosen in the popup's file dialog. The work goes on, and its
// result shows in the status panel's recent events once the popup is gone.

#include "RecentEvents.h"
#include "RunningShell.h"

#include "Models/CameraAction.h"
#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Sound/SoundStore.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupWindow.h"
#include "Views/Popup/SoundMenuRow.h"
#include "Views/Popup/SoundMenuView.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "AppCore/PopupLayoutMode.h"

#include "ConsoleTestServer.h"
#include "ScreenGrab.h"
#include "Support/LogCapture.h"
#include "Support/PopupParts.h"
#include "Support/WhenModal.h"
#include "TestEventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QByteArray workConsoleApi = "/proxy/protect/integration";

CameraAction workWebhookButton(const QString& title, const QString& url, bool confirm)
{
    CameraAction action;
    action.title = title;
    action.url = url;
    action.method = CameraAction::Method::post;
    action.icon = ActionIcon::door;
    action.confirmBeforeRun = confirm;
    return action;
}

// The button of the popup's pill with this title.
CircleIconButton* workPillButton(PopupWindow& popup, const QString& title)
{
    if (PopupParts::actionPill(popup) == nullptr)
        return nullptr;
    for (const auto& entry : PopupParts::actionPill(popup)->buttons()) {
        if (entry.action.title == title)
            return entry.button;
    }
    return nullptr;
}

class PopupWorkShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenGrab::ensureApplication();
        ASSERT_TRUE(receiver->listen());
    }

    void start(const std::function<void(SettingsStore&, WebhookMapping&)>& arrange = {})
    {
        running = std::make_unique<RunningShell>([this, arrange](SettingsStore& settings) {
            WebhookMapping garden;
            garden.label = QStringLiteral("Garten");
            garden.webhookId = QStringLiteral("garten");
            garden.triggers = {TriggerKind::person};
            // Any stream address opens a popup; it need not answer.
            garden.rtspsURL = QStringLiteral("rtsps://127.0.0.1:9/garten");
            garden.actions = {workWebhookButton(QStringLiteral("Tor"), hook("/tor"), true),
                              workWebhookButton(QStringLiteral("Licht"), hook("/licht"), false)};
            settings.setPopupLayoutMode(PopupLayoutMode::full);
            settings.setAutoCloseTimeout(1);
            if (arrange)
                arrange(settings, garden);
            settings.setMappings({garden});
        });
    }

    QString hook(const char* path) const { return QStringLiteral("http://%1%2").arg(receiver->address(), path); }

    // The popup of "Garten", opened as the console's event stream does,
    // taken as it opens: its time is a second, which a loaded machine can
    // let run out before a later look at the open popups.
    PopupWindow* openGarden()
    {
        const WebhookMapping garden = running->settings().mappings().first();
        PopupController& popups = *running->shell().popups();
        bool opened = false;
        QPointer<PopupWindow> window;
        const QMetaObject::Connection taking =
            QObject::connect(&popups, &PopupController::popupOpened, [&](PopupWindow* shown) {
                opened = true;
                window = shown;
                openedAt = Date::now();
            });
        emit running->context().triggered(TriggerEvent(garden.webhookId, std::nullopt, std::nullopt, Date::now(),
                                                       garden.id(), {TriggerKind::person}));
        const bool inTime = TestEventLoop::waitUntil([&] { return opened; }, 60000);
        QObject::disconnect(taking);
        EXPECT_TRUE(inTime) << "no popup opened";
        EXPECT_TRUE(!opened || window) << "the popup closed again before the test could use it";
        return window.data();
    }

    bool popupsGone() { return running->shell().popups()->popupCount() == 0; }

    // The popup's auto-close time, counted from its opening, has run out
    // while it stays open (it is held meanwhile).
    bool deadlinePassed(const QPointer<PopupWindow>& popup) const
    {
        const PopupWindow* window = popup.data();
        return window != nullptr && window->isVisible() &&
               Date::now().secondsSince(openedAt) > running->settings().autoCloseTimeout();
    }

    std::unique_ptr<ConsoleTestServer> receiver = ConsoleTestServer::plainHttp();
    std::unique_ptr<RunningShell> running;
    // When the last popup `openGarden` waited for opened.
    Date openedAt;
};

TEST_F(PopupWorkShellTest, ARequestConfirmedAfterThePopupsTimeRanOutGoesOutAndItsResultIsListed)
{
    receiver->route("POST", "/tor", TestResponse::empty(204));
    start();
    LogCapture log;
    PopupWindow* window = openGarden();
    ASSERT_NE(window, nullptr);
    const QPointer<PopupWindow> popup(window);
    CircleIconButton* gate = workPillButton(*window, QStringLiteral("Tor"));
    ASSERT_NE(gate, nullptr);

    bool asked = false;
    bool timeRanOut = false;
    whenModal<QMessageBox>([&](QMessageBox& box) {
        asked = box.text() == QStringLiteral("„Tor“ ausführen?");
        // The person answers only after the popup's time has run out.
        timeRanOut = TestEventLoop::waitUntil([&] { return deadlinePassed(popup); });
        if (QAbstractButton* run = RunningShell::button(box, QStringLiteral("Ausführen")))
            RunningShell::click(*run);
        else
            box.reject();
    });
    RunningShell::click(*gate);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(timeRanOut);

    // The popup closes, as its time ran out, and the request goes out all
    // the same.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popup.isNull() && popupsGone(); }));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver->requestsTo("/tor").size() == 1; }))
        << "the confirmed request never went out";
    EXPECT_EQ(receiver->requestsTo("/tor").first().method, "POST");

    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        return RecentEvents::recorded(*running).contains(QStringLiteral("„Tor“ ausgeführt"));
    })) << RecentEvents::recorded(*running).join(u'|').toStdString();
    EXPECT_TRUE(RecentEvents::inPanel(*running).contains(QStringLiteral("„Tor“ ausgeführt")));
    EXPECT_FALSE(log.contains(QStringLiteral("Camera action \"Tor\" failed")));
}

TEST_F(PopupWorkShellTest, ARequestStillUnderWayWhenThePopupClosesEndsAndTellsItsRealResult)
{
    // The receiver answers slowly, and with an error.
    TestResponse slow = TestResponse::empty(500);
    slow.dripMs = 40;
    receiver->route("POST", "/licht", slow);
    start();
    LogCapture log;
    PopupWindow* window = openGarden();
    ASSERT_NE(window, nullptr);
    const QPointer<PopupWindow> popup(window);
    CircleIconButton* light = workPillButton(*window, QStringLiteral("Licht"));
    ASSERT_NE(light, nullptr);
    RunningShell::click(*light);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver->requestsTo("/licht").size() == 1; }));

    // Closed by hand while the answer is still coming.
    ASSERT_NE(PopupParts::closeButton(*window), nullptr);
    RunningShell::click(*PopupParts::closeButton(*window));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popup.isNull() && popupsGone(); }));

    // Listed with the reason the button would have shown.
    const QString listed = QStringLiteral("„Licht“ fehlgeschlagen – Server antwortete mit Status 500.");
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return RecentEvents::recorded(*running).contains(listed); }, 30000))
        << RecentEvents::recorded(*running).join(u'|').toStdString();
    EXPECT_TRUE(RecentEvents::inPanel(*running).contains(listed));
    // The log names the server's answer, not the network.
    EXPECT_TRUE(log.contains(QStringLiteral("Camera action \"Licht\" failed: Server antwortete mit Status 500.")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(receiver->requestsTo("/licht").size(), 1);
}

TEST_F(PopupWorkShellTest, AResultWhileThePopupIsOpenShowsOnItsButtonOnly)
{
    receiver->route("POST", "/licht", TestResponse::empty(500));
    start([](SettingsStore& settings, WebhookMapping&) { settings.setAutoCloseTimeout(0); });
    PopupWindow* window = openGarden();
    ASSERT_NE(window, nullptr);
    CircleIconButton* light = workPillButton(*window, QStringLiteral("Licht"));
    ASSERT_NE(light, nullptr);
    RunningShell::click(*light);
    ASSERT_TRUE(TestEventLoop::waitUntil(
        [&] { return light->toolTip() == QStringLiteral("Licht: Server antwortete mit Status 500."); }));
    TestEventLoop::spin(200);
    for (const QString& kind : RecentEvents::recorded(*running))
        EXPECT_FALSE(kind.startsWith(QStringLiteral("„Licht“"))) << kind.toStdString();
    EXPECT_EQ(running->shell().popups()->popupCount(), 1);
}

// --- A sound file added from the popup's announcement menu ---

class PopupImportShellTest : public PopupWorkShellTest {
protected:
    void SetUp() override
    {
        PopupWorkShellTest::SetUp();
        // Qt's own dialog, which the test can drive, also where the desktop
        // would offer its native one.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(console.listen());
        console.route("GET", workConsoleApi + "/v1/cameras",
                      TestResponse::json(R"([{"id":"cam-garden","name":"Garten",)"
                                         R"("featureFlags":{"hasSpeaker":true,"hasMic":true}}])"));
        start([this](SettingsStore& settings, WebhookMapping& garden) {
            settings.setProtectHost(console.address());
            EXPECT_TRUE(settings.setProtectAPIKey(QStringLiteral("console-api-key")));
            settings.setProtectCertificateFingerprint(console.fingerprint());
            garden.protectCameraId = QStringLiteral("cam-garden");
            garden.actions.clear();
        });
        // The popup offers talk once the console has listed the camera.
        ASSERT_TRUE(TestEventLoop::waitUntil([this] { return !running->context().session()->cameras().isEmpty(); }))
            << "the console's cameras never came";
    }
    void TearDown() override
    {
        running.reset();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    }

    QTemporaryDir files;
    ConsoleTestServer console;
};

TEST_F(PopupImportShellTest, AnImportEndingAfterThePopupClosedIsListedWithItsResult)
{
    const QString sound = files.filePath(QStringLiteral("Klingel.mp3"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NEVREL_APP_SOURCE_DIR "/Nevrel/Resources/Chime/popup-chime.wav"), sound));
    const QString broken = files.filePath(QStringLiteral("kaputt.mp3"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kein Ton, nur Text");
    }
    struct Case {
        const char* name;
        QString path;
        QString listed;
        qsizetype added;
    };
    const Case cases[] = {
        {"imported", sound, QStringLiteral("„Klingel“ hinzugefügt"), 1},
        {"refused", broken,
         QStringLiteral(
             "„kaputt.mp3“ nicht hinzugefügt – Die Ansage konnte nicht gelesen werden (ungültige Angaben oder Daten)."),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = running->context().sounds()->settings().announcements.size();
        PopupWindow* window = openGarden();
        ASSERT_NE(window, nullptr);
        const QPointer<PopupWindow> popup(window);
        CircleIconButton* announce = PopupParts::announcementButton(*window);
        SoundMenuView* menu = PopupParts::announcementMenu(*window);
        ASSERT_TRUE(announce != nullptr && menu != nullptr) << "no talk controls";
        RunningShell::click(*announce);
        ASSERT_FALSE(menu->isHidden());

        bool timeRanOut = false;
        whenModal<QFileDialog>([&](QFileDialog& dialog) {
            // The person picks the file only after the popup's time ran out.
            timeRanOut = TestEventLoop::waitUntil([&] { return deadlinePassed(popup); });
            dialog.selectFile(c.path);
            if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(c.path);
            static_cast<QDialog&>(dialog).accept();
            if (dialog.isVisible())
                dialog.reject();
        });
        SoundMenuRow* add = menu->rows().last();
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return timeRanOut; }));

        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popup.isNull() && popupsGone(); }));
        ASSERT_TRUE(
            TestEventLoop::waitUntil([&] { return RecentEvents::recorded(*running).contains(c.listed); }, 30000))
            << RecentEvents::recorded(*running).join(u'|').toStdString();
        EXPECT_EQ(running->context().sounds()->settings().announcements.size(), before + c.added);
        EXPECT_TRUE(RecentEvents::inPanel(*running).contains(c.listed));
        running->shell().tray()->panel()->hide();
    }
}

TEST_F(PopupImportShellTest, TheAnnouncementMenuTagsTheGongAsTheWaveFileItIs)
{
    // The library starts with the application's chime as "Gong".
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        for (const Announcement& entry : running->context().sounds()->settings().announcements) {
            if (entry.name == QStringLiteral("Gong"))
                return true;
        }
        return false;
    }));
    PopupWindow* window = openGarden();
    ASSERT_NE(window, nullptr);
    CircleIconButton* announce = PopupParts::announcementButton(*window);
    SoundMenuView* menu = PopupParts::announcementMenu(*window);
    ASSERT_TRUE(announce != nullptr && menu != nullptr) << "no talk controls";
    RunningShell::click(*announce);
    ASSERT_FALSE(menu->isHidden());
    QStringList tags;
    for (const SoundMenuRow* row : menu->rows()) {
        if (row->titleText() == QStringLiteral("Gong"))
            tags << row->tagText();
    }
    EXPECT_EQ(tags, QStringList{QStringLiteral("WAV")});
}

} // namespace
