#include "PopupTestKit.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/WindowPositioner.h"

#include "ConsoleTestServer.h"
#include "Settings/SettingsStoreHarness.h"
#include "TestEventLoop.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

class PopupControllerTest : public ::testing::Test {
protected:
    PopupControllerTest()
    {
        kit.clock = harness.clock.function();
        garden.label = QStringLiteral("Garten");
        garden.webhookId = QStringLiteral("garten");
        garden.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/garten");
        garden.triggers = {TriggerKind::person, TriggerKind::ring};
        door.label = QStringLiteral("Tür");
        door.webhookId = QStringLiteral("tuer");
        door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/tuer");
        settings->setMappings({garden, door});
        settings->setShowAllActiveCameras(true);
        controller = std::make_unique<PopupController>(PopupController::Environment{
            *settings, log, session, kit.services(), [this] { return doNotDisturb; }, {}, {},
            harness.clock.function(), [this] { ++chimes; }});
    }
    ~PopupControllerTest() override { controller.reset(); }

    TriggerEvent event(const WebhookMapping& mapping, TriggerKindSet kinds = {TriggerKind::person}) const
    {
        return TriggerEvent(mapping.webhookId, std::nullopt, std::nullopt, harness.clock.now(), mapping.id(), kinds);
    }
    qsizetype recorded() const { return log.history().records().size(); }

    StoreHarness harness;
    std::unique_ptr<SettingsStore> settings = harness.make();
    QByteArray stored;
    EventLog log{EventLog::Storage{[this] { return std::optional<QByteArray>(stored); },
                                   [this](const QByteArray& data) { stored = data; }},
                 {}};
    PopupTestKit kit;
    ProtectSession session{ProtectSession::Environment{*settings, kit.router, harness.clock.function()}};
    WebhookMapping garden;
    WebhookMapping door;
    bool doNotDisturb = false;
    int chimes = 0;
    std::unique_ptr<PopupController> controller;
};

TEST_F(PopupControllerTest, AnEventOpensOnePopupAndASecondEventOfThatCameraOnlyExtendsIt)
{
    controller->show(event(garden));
    // Both arrive before the stream address is known: still one popup.
    controller->show(event(garden));
    controller->show(event(door));
    // The addresses come back in order, so the door's popup is the last.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 2; }));
    EXPECT_EQ(recorded(), 3) << "every event is logged";
    controller->show(event(garden));
    EXPECT_EQ(controller->popupCount(), 2) << "an open popup is only extended";
    PopupWindow* window = controller->windows().first();
    EXPECT_TRUE(window->isVisible());
    // Top right of the screen, inside the margin.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(window->geometry().right(), visible.right());
    EXPECT_GE(window->geometry().top(), visible.top());

    const QList<PopupWindow*> windows = controller->windows();
    EXPECT_FALSE(windows[0]->geometry().intersects(windows[1]->geometry())) << "stacked, not on top of each other";
}

TEST_F(PopupControllerTest, HeldBackEventsAreStillLoggedAndUnknownOnesAreNot)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"all muted", [&] { settings->muteAll(MuteDuration::defaultShort()); }},
        {"camera muted", [&] { settings->mute(garden.id(), MuteDuration::defaultShort()); }},
        {"do not disturb", [&] {
             settings->setDisableDuringDND(true);
             doNotDisturb = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setMuteSchedule(MuteSchedule());
        settings->setDisableDuringDND(false);
        doNotDisturb = false;
        c.arrange();
        const qsizetype before = recorded();
        // Held back at once, before any stream address is asked for.
        controller->show(event(garden));
        EXPECT_EQ(recorded(), before + 1);
        EXPECT_EQ(controller->popupCount(), 0);
    }

    settings->setDisableDuringDND(false);
    doNotDisturb = false;
    const qsizetype before = recorded();
    controller->show(TriggerEvent(QStringLiteral("unbekannt"), std::nullopt, std::nullopt, harness.clock.now()));
    EXPECT_EQ(recorded(), before);
    EXPECT_EQ(controller->popupCount(), 0);
}

TEST_F(PopupControllerTest, ADeletedEntryIdFallsBackToTheWebhookAndOnlyTriggersChime)
{
    garden.chimeOnOpen = true;
    settings->setMappings({garden, door});
    controller->show(TriggerEvent(garden.webhookId, std::nullopt, std::nullopt, harness.clock.now(),
                                  QUuid::createUuid(), {TriggerKind::person}));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    EXPECT_EQ(chimes, 1);
    controller->dismiss(false);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
    controller->showManualPopup(garden, QStringLiteral("Hotkey"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    EXPECT_EQ(chimes, 1) << "a manual popup never chimes";
}

TEST_F(PopupControllerTest, OnlyACameraThatCanTalkGetsTalkControlsAndAnnouncementButtons)
{
    const QUuid known = QUuid::createUuid();
    CameraAction url = PopupTestKit::action(QStringLiteral("Tür"));
    CameraAction announcement;
    announcement.title = QStringLiteral("Gong");
    announcement.soundId = known;
    CameraAction deleted = announcement;
    deleted.title = QStringLiteral("Weg");
    deleted.soundId = QUuid::createUuid();
    garden.actions = {url, announcement, deleted};
    door.actions = garden.actions;
    settings->setMappings({garden, door});

    PopupWindow::Services services = kit.services();
    services.canTalk = [this](const WebhookMapping& mapping) { return mapping.id() == garden.id(); };
    services.announcementExists = [known](const QUuid& id) { return id == known; };
    controller = std::make_unique<PopupController>(PopupController::Environment{
        *settings, log, session, services, [] { return false; }, {}, {}, harness.clock.function(), {}});

    struct Case {
        const WebhookMapping& mapping;
        bool talk;
        QStringList buttons;
    };
    const Case cases[] = {
        {garden, true, {QStringLiteral("Tür"), QStringLiteral("Gong")}},
        {door, false, {QStringLiteral("Tür")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping.label.toStdString());
        controller->dismiss(false);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
        controller->showManualPopup(c.mapping, QStringLiteral("Hotkey"));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
        PopupWindow* window = controller->windows().first();
        EXPECT_EQ(window->talkControls() != nullptr, c.talk);
        QStringList titles;
        for (const ActionPillView::Entry& entry : window->actionPill()->buttons())
            titles << entry.action.title;
        EXPECT_EQ(titles, c.buttons);
    }
}

TEST_F(PopupControllerTest, TheCameraSoundButtonIsLeftOutOnlyForACameraListedWithoutMicrophone)
{
    const QByteArray api = "/proxy/protect/integration";
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    console.route("GET", api + "/v1/cameras",
                  TestResponse::json(R"([{"id":"mic","featureFlags":{"hasMic":true}},
                                         {"id":"quiet","featureFlags":{"hasMic":false}}])"));
    auto entry = [](std::optional<QString> cameraId) {
        WebhookMapping mapping;
        mapping.protectCameraId = std::move(cameraId);
        return mapping;
    };
    const WebhookMapping withMic = entry(QStringLiteral("mic"));
    const WebhookMapping quiet = entry(QStringLiteral("quiet"));
    const WebhookMapping unlisted = entry(QStringLiteral("gone"));
    const WebhookMapping webhookOnly = entry(std::nullopt);

    // Without a console nothing is known: every camera may have one.
    for (const WebhookMapping& mapping : {withMic, quiet, unlisted, webhookOnly})
        EXPECT_TRUE(controller->mayHaveMicrophone(mapping));

    settings->setProtectHost(console.address());
    ASSERT_TRUE(settings->setProtectAPIKey(QStringLiteral("key")));
    settings->setProtectCertificateFingerprint(console.fingerprint());
    // Configured, but the camera list has not been loaded yet.
    EXPECT_TRUE(controller->mayHaveMicrophone(quiet));
    session.reconnect();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return session.cameras().size() == 2; }));
    EXPECT_TRUE(controller->mayHaveMicrophone(withMic));
    EXPECT_FALSE(controller->mayHaveMicrophone(quiet));
    EXPECT_TRUE(controller->mayHaveMicrophone(unlisted));
    EXPECT_TRUE(controller->mayHaveMicrophone(webhookOnly));
}

TEST(PopupControllerKindLabel, FollowsTheDisplayOrderAndOnlyKindsTheEntryListensTo)
{
    WebhookMapping mapping;
    mapping.triggers = {TriggerKind::person, TriggerKind::ring};
    const auto label = [&](TriggerKindSet kinds) {
        return PopupController::kindLabel(
            TriggerEvent(QStringLiteral("x"), std::nullopt, std::nullopt, Date::now(), std::nullopt, kinds), mapping);
    };
    EXPECT_EQ(label({}), std::nullopt);
    EXPECT_EQ(label({TriggerKind::vehicle}), std::nullopt);
    EXPECT_EQ(label({TriggerKind::person, TriggerKind::ring}),
              TriggerKinds::label(TriggerKinds::displayOrder()[0] == TriggerKind::ring ? TriggerKind::ring
                                                                                         : TriggerKind::person));
}

} // namespace

TEST(WindowPositionerTest, PicksThePointersScreenOrTheMainOne)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char* name;
        ScreenTarget target;
        QList<QRect> screens;
        std::optional<int> main;
        QPoint pointer;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"pointer on the second", ScreenTarget::mouse, screens, 0, QPoint(2000, 10), 1},
        {"pointer off every screen", ScreenTarget::mouse, screens, 1, QPoint(-5, -5), 1},
        {"main screen setting", ScreenTarget::main, screens, 1, QPoint(10, 10), 1},
        {"no main screen", ScreenTarget::main, screens, std::nullopt, QPoint(2000, 10), 0},
        {"no screen at all", ScreenTarget::mouse, {}, std::nullopt, QPoint(0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPositioner::targetScreenIndex(c.target, c.screens, c.main, c.pointer), c.expected) << c.name;
    }
}

TEST(PopupControllerNoScreen, OpensNothingAndDoesNotCrash)
{
    StoreHarness harness;
    auto settings = harness.make();
    WebhookMapping garden;
    garden.webhookId = QStringLiteral("garten");
    garden.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/garten");
    settings->setMappings({garden});
    QByteArray stored;
    EventLog log{EventLog::Storage{[&] { return std::optional<QByteArray>(stored); },
                                   [&](const QByteArray& data) { stored = data; }},
                 {}};
    PopupTestKit kit;
    ProtectSession session{ProtectSession::Environment{*settings, kit.router, harness.clock.function()}};
    bool asked = false;
    PopupController controller(PopupController::Environment{*settings, log, session, kit.services(), {}, [&] {
                                                                asked = true;
                                                                return static_cast<QScreen*>(nullptr);
                                                            },
                                                            {}, harness.clock.function(), {}});
    controller.show(TriggerEvent(garden.webhookId, std::nullopt, std::nullopt, harness.clock.now(), garden.id()));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return asked; }));
    EXPECT_EQ(controller.popupCount(), 0);
}
