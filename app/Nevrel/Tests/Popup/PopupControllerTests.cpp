/*
 * Exercises the popup controller together with its coordinator, using real Qt windows but fake
 * video players and a clock supplied by the test harness. An event or manual request goes to the
 * coordinator, and the test then runs the event loop until the controller's popup count, window
 * geometry or event log shows the result. Fake players stand in for the streams: a test hands over
 * a frame by itself, which lets a waiting popup slide in. Settings, coordinator, controller and
 * fake services are shared through the fixture, so a change to a setting reaches popups that are
 * already open. The last tests need no fixture and cover label choice, screen choice and a start
 * without a screen.
 */
#include "PopupStage.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/OverlayChipView.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/WindowPositioner.h"

#include "AppCore/PopupLayoutMode.h"

#include "ConsoleTestServer.h"
#include "Support/CropParts.h"
#include "Support/PopupParts.h"
#include "Support/SettingsStoreHarness.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Adds switchable do-not-disturb and reduced-motion states and a chime counter to the shared
// stage. Tests change these members directly, and the callbacks handed to build() read them when
// they are called, so no rebuild is needed.
class PopupControllerTest : public PopupStage {
protected:
    // The clock is put into the kit before makeController() asks it for its services. Mappings and
    // layout mode are stored first as well, so that the controller starts with two known cameras
    // in full mode.
    PopupControllerTest()
    {
        kit.clock = harness.clock.function();
        garden.triggers = {TriggerKind::person, TriggerKind::ring};
        settings->setMappings({garden, door});
        settings->setShowAllActiveCameras(true);
        settings->setPopupLayoutMode(PopupLayoutMode::full);
        makeController({}, {});
    }

    // Builds coordinator and controller anew through build(). Tests call it a second time to start
    // over with other callbacks or after changing a setting that matters at startup. The lambdas
    // capture the fixture, not copies of its flags.
    void makeController(std::function<bool(const WebhookMapping&)> canTalk,
                        std::function<bool(const QUuid&)> announcementExists)
    {
        build([this] { return doNotDisturb; }, harness.clock.function(), [this] { ++chimes; }, std::move(canTalk),
              std::move(announcementExists), kit.services(), [this] { return reduceMotion; });
    }

    // The event carries both the webhook id and the entry id of the mapping, stamped with the
    // harness clock. Tests that need a mismatch between the two ids build their event by hand
    // instead.
    TriggerEvent event(const WebhookMapping& mapping, TriggerKindSet kinds = {TriggerKind::person}) const
    {
        return TriggerEvent(mapping.webhookId, std::nullopt, std::nullopt, harness.clock.now(), mapping.id(), kinds);
    }
    // Counts what has reached the log's history. Records arrive after show() returns, so tests
    // wait on this number before they compare it.
    qsizetype recorded() const { return log.history().records().size(); }
    // Shown top-level windows: popups and their indicator panels.
    static int visibleWindows()
    {
        int count = 0;
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            count += widget->isVisible() ? 1 : 0;
        }
        return count;
    }
    // The mode is switched before the event is sent, because a switch closes open popups of the
    // other mode. Callers check the result for null before using it.
    PopupWindow* openMiniature(const WebhookMapping& mapping)
    {
        settings->setPopupLayoutMode(PopupLayoutMode::miniature);
        return openFor(event(mapping));
    }

    // Read through a callback, but it holds popups back only in combination with the setting
    // setDisableDuringDND(true).
    bool doNotDisturb = false;
    bool reduceMotion = false;
    // Raised by the chime callback, so a test can tell how often a sound would have played without
    // playing one.
    int chimes = 0;
};

TEST_F(PopupControllerTest, AnEventOpensOnePopupAndASecondEventOfThatCameraOnlyExtendsIt)
{
    // show() returns before a popup exists, since the stream address has to be fetched first. That
    // gap is what the next event uses: the controller has no window yet that could be extended.
    coordinator->show(event(garden));
    // Both arrive before the stream address is known: still one popup.
    coordinator->show(event(garden));
    coordinator->show(event(door));
    // The addresses come back in order, so the door's popup is the last.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 2; }));
    // Each record follows its popup's opening.
    TestEventLoop::waitUntil([&] { return recorded() >= 3; });
    // The wait above ends at three or more records, while this demands exactly three: two for the
    // garden and one for the door. A duplicate record would show up here.
    EXPECT_EQ(recorded(), 3) << "every event is logged";
    // No wait follows, because extending an open popup must not go through the opening path again.
    // The count is compared straight after the call.
    coordinator->show(event(garden));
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

// Follows one prepared window through its whole cycle in both layout modes: made empty and hidden,
// taken by the first camera, then replaced by a new one once the pictures have come.
TEST_F(PopupControllerTest, TheFirstEventTakesTheWindowMadeAheadAndTheNextCameraStillGetsItsOwn)
{
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const int margin = qRound(settings->edgeMargin());
    // The mode is set before the controller is rebuilt, because the prepared window is already a
    // miniature or a full popup when it is made.
    for (const PopupLayoutMode mode : {PopupLayoutMode::full, PopupLayoutMode::miniature}) {
        const bool miniature = mode == PopupLayoutMode::miniature;
        SCOPED_TRACE(miniature ? "miniatures" : "full popups");
        settings->setPopupLayoutMode(mode);
        // Started anew: the window is made once the start is done.
        makeController({}, {});
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->preparedWindow() != nullptr; }));
        // Kept as a pointer so that its address can be compared with the first popup later. Equal
        // addresses prove that the window was reused and not merely one that looks alike.
        const PopupWindow* ahead = controller->preparedWindow();
        EXPECT_TRUE(ahead->isHidden());
        EXPECT_EQ(PopupParts::closeButton(*ahead), nullptr) << "made ahead with a popup in it";
        EXPECT_EQ(ahead->accessibleName(), QStringLiteral("Kamera"));
        EXPECT_EQ(ahead->isMiniature(), miniature);
        // Emptied here so that later checks count just this pass: one entry after the garden's
        // popup, two after the door's. Leftovers from the first layout mode would satisfy the
        // waits too early.
        kit.playerLog.played.clear();

        // The first camera's popup is the window made ahead, filled in.
        coordinator->show(event(garden));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
        PopupWindow* first = controller->windows().first();
        EXPECT_EQ(first, ahead);
        EXPECT_EQ(controller->preparedWindow(), nullptr) << "taken, and the next one waits for the picture";
        ASSERT_NE(PopupParts::muteMenu(*first), nullptr);
        EXPECT_EQ(PopupParts::muteMenu(*first)->headerText(), QStringLiteral("Garten stummschalten"));
        ASSERT_NE(PopupParts::closeButton(*first), nullptr);
        EXPECT_EQ(PopupParts::closeButton(*first)->toolTip(), QStringLiteral("Schließen"));
        ASSERT_NE(PopupParts::chip(*first), nullptr);
        EXPECT_TRUE(PopupParts::chip(*first)->text().contains(QStringLiteral("Garten")));
        EXPECT_EQ(PopupParts::isCompact(*first), miniature);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !kit.playerLog.played.isEmpty(); }));
        EXPECT_EQ(kit.playerLog.played.last(), QUrl(garden.rtspsURL)) << "its stream started";
        // The popup stays out of sight until a picture arrives, so the test has to deliver one
        // before it can wait for the slide to end. Geometry is compared after that, because it
        // changes during the slide.
        kit.players.last()->deliverFrame(QImage(64, 36, QImage::Format_RGB32));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return first->isVisible() && !PopupParts::isSliding(*first); }));
        // QRect::right() is left plus width minus one, on both sides of the comparison. With an
        // area 800 wide starting at 0 and a margin of 16, both sides are 783.
        EXPECT_EQ(first->geometry().right(), visible.right() - margin) << "in its place at the right edge";
        EXPECT_EQ(first->geometry().top(), visible.top() + margin);
        // In miniature mode this pins the width to 200 and leaves the height open, since the
        // height is compared with itself. In full mode both dimensions must match the
        // coordinator's own calculation.
        EXPECT_EQ(first->size(), miniature ? QSize(200, first->height()) : coordinator->popupSize(garden, visible));

        // The other camera's popup: its own window, its own content.
        coordinator->show(event(door));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 2; }));
        PopupWindow* second = controller->windows().last();
        EXPECT_NE(second, first);
        EXPECT_EQ(second->accessibleName(), QStringLiteral("Tür"));
        // The first popup is checked again after the second was filled, so that content written
        // into the wrong window would be noticed.
        EXPECT_EQ(first->accessibleName(), QStringLiteral("Garten"));
        EXPECT_EQ(PopupParts::muteMenu(*second)->headerText(), QStringLiteral("Tür stummschalten"));
        EXPECT_TRUE(PopupParts::chip(*second)->text().contains(QStringLiteral("Tür")));
        EXPECT_EQ(PopupParts::muteMenu(*first)->headerText(), QStringLiteral("Garten stummschalten"));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return kit.playerLog.played.size() == 2; }));
        EXPECT_EQ(kit.playerLog.played.last(), QUrl(door.rtspsURL));
        kit.players.last()->deliverFrame(QImage(64, 36, QImage::Format_RGB32));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return second->isVisible() && !PopupParts::isSliding(*second); }));
        EXPECT_EQ(second->size(), first->size());
        EXPECT_FALSE(second->geometry().intersects(first->geometry())) << "stacked under the first";
        // Counts popup windows alone, unlike visibleWindows(), which would also include indicator
        // panels in miniature mode. The cast yields null for other widgets, and they add nothing.
        int shownPopups = 0;
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            shownPopups += qobject_cast<const PopupWindow*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        }
        EXPECT_EQ(shownPopups, 2) << "one popup per camera, and no other shows";

        // After the pictures the next window is made ahead again, hidden.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->preparedWindow() != nullptr; }));
        EXPECT_TRUE(controller->preparedWindow()->isHidden());
        EXPECT_EQ(PopupParts::closeButton(*controller->preparedWindow()), nullptr) << "made ahead with a popup in it";
        EXPECT_EQ(controller->preparedWindow()->accessibleName(), QStringLiteral("Kamera"));
        // Clears the screen for the next pass, which expects its first event to bring the popup
        // count to exactly one.
        coordinator->dismiss(false);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
    }
}

TEST_F(PopupControllerTest, ClosingTheMiddlePopupSlidesTheLastUpUnlessMotionIsReduced)
{
    WebhookMapping yard;
    yard.label = QStringLiteral("Hof");
    yard.webhookId = QStringLiteral("hof");
    yard.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/hof");
    // Small enough that three fit on the test screen without shrinking.
    for (WebhookMapping* mapping : {&garden, &door, &yard}) {
        // The pointers make this loop change the fixture's own garden and door, not copies. It has
        // to run before setMappings(), which hands the sizes to the settings.
        mapping->sizeOverride = PopupSizeOverride(178, 100);
    }
    settings->setMappings({garden, door, yard});
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        reduceMotion = reduced;
        for (const WebhookMapping& mapping : {garden, door, yard}) {
            coordinator->showManualPopup(mapping, QStringLiteral("Hotkey"));
            // The count is read after the request, so this relies on the popup opening in a later
            // turn of the event loop. If it were 1 here, the wait would be for 2. Waiting for each
            // popup keeps the stacking order equal to the loop order.
            const int expected = controller->popupCount() + 1;
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == expected; }));
        }
        // This list is taken before the close and keeps its indexes. Index 2 therefore still names
        // the last popup when the controller itself counts two.
        const QList<PopupWindow*> windows = controller->windows();
        const QRect first = windows[0]->geometry();
        const QRect middle = windows[1]->geometry();
        // Full popups leave the count at once when closed, so the assertion after this needs no
        // wait. Only the remaining popup's move differs between the two passes.
        windows[1]->closePopup();
        ASSERT_EQ(controller->popupCount(), 2);
        if (reduced) {
            EXPECT_EQ(windows[2]->geometry().topLeft(), middle.topLeft()) << "at once";
        } else {
            // The check must come before the event loop runs again, since the slide advances
            // there. Afterwards the popup has to arrive at exactly the corner the middle one had.
            EXPECT_NE(windows[2]->geometry().topLeft(), middle.topLeft()) << "still on its way";
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return windows[2]->geometry().topLeft() == middle.topLeft(); }));
        }
        EXPECT_EQ(windows[0]->geometry(), first) << "a popup whose place stays is not touched";
        coordinator->dismiss(false);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
    }
}

TEST_F(PopupControllerTest, HeldBackEventsAreStillLoggedAndUnknownOnesAreNot)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case sets one reason for holding a popup back. The loop undoes all three beforehand, so
    // a mute left by one case cannot hide that the next reason has no effect.
    const Case cases[] = {
        {"all muted", [&] { settings->muteAll(MuteDuration::defaultShort()); }},
        {"camera muted", [&] { settings->mute(garden.id(), MuteDuration::defaultShort()); }},
        {"do not disturb",
         [&] {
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
        // Compared as a difference, because the log keeps the records of the earlier cases: each
        // pass must add exactly one.
        const qsizetype before = recorded();
        // Held back at once, before any stream address is asked for.
        coordinator->show(event(garden));
        EXPECT_EQ(controller->popupCount(), 0);
        // Recorded all the same, a moment later.
        TestEventLoop::waitUntil([&] { return recorded() >= before + 1; });
        // The popup count is checked a second time after the event loop has run, because a popup
        // that was wrongly let through would open later than show() returns.
        EXPECT_EQ(recorded(), before + 1);
        EXPECT_EQ(controller->popupCount(), 0);
    }

    settings->setDisableDuringDND(false);
    doNotDisturb = false;
    const qsizetype before = recorded();
    // This event has no entry id and a webhook id that no mapping carries, so there is no camera
    // to log it for. With the do-not-disturb state cleared above, nothing else accounts for a
    // missing popup.
    coordinator->show(TriggerEvent(QStringLiteral("unbekannt"), std::nullopt, std::nullopt, harness.clock.now()));
    EXPECT_EQ(recorded(), before);
    EXPECT_EQ(controller->popupCount(), 0);
}

TEST_F(PopupControllerTest, ADeletedEntryIdFallsBackToTheWebhookAndOnlyTriggersChime)
{
    garden.chimeOnOpen = true;
    // The event carries ids and not the mapping itself, so the chime flag has to be stored in the
    // settings to have an effect.
    settings->setMappings({garden, door});
    // A fresh random id matches no stored entry, as when an entry was deleted after its webhook
    // was set up. The popup can then be found through the webhook id alone.
    coordinator->show(TriggerEvent(garden.webhookId, std::nullopt, std::nullopt, harness.clock.now(),
                                   QUuid::createUuid(), {TriggerKind::person}));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    EXPECT_EQ(chimes, 1);
    coordinator->dismiss(false);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
    // Uses the same camera with the chime flag still set, so the unchanged counter is due to the
    // way the popup was opened.
    coordinator->showManualPopup(garden, QStringLiteral("Hotkey"));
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

    // Replaces the fixture's controller with one whose callbacks answer yes for the garden and for
    // one announcement id. The action titled \"Weg\" has another random id, so even the camera
    // that can talk must not show it.
    makeController([this](const WebhookMapping& mapping) { return mapping.id() == garden.id(); },
                   [known](const QUuid& id) { return id == known; });

    struct Case {
        // A reference to the fixture's mapping, which outlives the table. The actions are filled
        // in before the table is built and are passed on with the mapping.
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
        coordinator->dismiss(false);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
        // Reset for each camera, since the kit remembers the last talk control made. Without this
        // the garden's would still be there when the door is checked.
        kit.talk = nullptr;
        coordinator->showManualPopup(c.mapping, QStringLiteral("Hotkey"));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
        PopupWindow* window = controller->windows().first();
        EXPECT_EQ(kit.talk != nullptr, c.talk);
        if (kit.talk != nullptr) {
            EXPECT_EQ(kit.talk->installedIn, PopupParts::chromeLayer(*window));
        }
        // Titles are gathered in display order, so the comparison covers the order of the buttons
        // as well as which ones exist.
        QStringList titles;
        for (const ActionPillView::Entry& entry : PopupParts::actionPill(*window)->buttons())
            titles << entry.action.title;
        EXPECT_EQ(titles, c.buttons);
    }
}

TEST_F(PopupControllerTest, TheCameraSoundButtonIsLeftOutOnlyForACameraListedWithoutMicrophone)
{
    const QByteArray api = "/proxy/protect/integration";
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    // The route is registered before the session connects. The reply names two cameras, one for
    // each value of the flag, which is also the number the wait below looks for.
    console.route("GET", api + "/v1/cameras", TestResponse::json(R"([{"id":"mic","featureFlags":{"hasMic":true}},
                                         {"id":"quiet","featureFlags":{"hasMic":false}}])"));
    auto entry = [](std::optional<QString> cameraId) {
        WebhookMapping mapping;
        mapping.protectCameraId = std::move(cameraId);
        return mapping;
    };
    const WebhookMapping withMic = entry(QStringLiteral("mic"));
    const WebhookMapping quiet = entry(QStringLiteral("quiet"));
    const WebhookMapping unlisted = entry(QStringLiteral("gone"));
    // Has no camera id at all, so the list can say nothing about it. Together with the id missing
    // from the list, it covers both ways of staying unknown, and unknown counts as yes.
    const WebhookMapping webhookOnly = entry(std::nullopt);

    // Without a console nothing is known: every camera may have one.
    for (const WebhookMapping& mapping : {withMic, quiet, unlisted, webhookOnly})
        EXPECT_TRUE(coordinator->mayHaveMicrophone(mapping));

    settings->setProtectHost(console.address());
    ASSERT_TRUE(settings->setProtectAPIKey(QStringLiteral("key")));
    settings->setProtectCertificateFingerprint(console.fingerprint());
    // Configured, but the camera list has not been loaded yet.
    EXPECT_TRUE(coordinator->mayHaveMicrophone(quiet));
    // Loads the camera list, which is what turns the answer for the quiet camera from yes to no.
    // The wait is needed because the reply comes through the event loop.
    session.reconnect();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return session.cameras().size() == 2; }));
    EXPECT_TRUE(coordinator->mayHaveMicrophone(withMic));
    EXPECT_FALSE(coordinator->mayHaveMicrophone(quiet));
    EXPECT_TRUE(coordinator->mayHaveMicrophone(unlisted));
    EXPECT_TRUE(coordinator->mayHaveMicrophone(webhookOnly));
}

TEST_F(PopupControllerTest, AMiniatureModeEventGivesAMiniatureThatExpandsOnHoverAndLeavesNothingBehind)
{
    // Counted before the miniature opens, so the comparison at the end is independent of windows
    // that were already showing. A hidden prepared window does not change the number.
    const int windowsBefore = visibleWindows();
    PopupWindow* window = openMiniature(garden);
    ASSERT_NE(window, nullptr);
    MiniatureStackPresenter& miniatures = controller->miniatures();
    EXPECT_TRUE(window->isMiniature());
    EXPECT_TRUE(PopupParts::isCompact(*window));
    EXPECT_EQ(miniatures.stack().items().size(), 1);
    // A triggered miniature waits beyond the edge for its first picture.
    ASSERT_FALSE(kit.players.isEmpty());
    kit.players.last()->deliverFrame(QImage(64, 36, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !PopupParts::isSliding(*window) && window->isVisible(); }));
    EXPECT_EQ(window->width(), 200);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry().right(), visible.right() - qRound(settings->edgeMargin()))
        << "in the column at the right edge";

    // Resting on it expands it to the full popup.
    QCursor::setPos(window->geometry().center());
    // The callback is invoked directly, so the expansion does not depend on the platform sending
    // an enter event for the moved pointer.
    window->onHoverChange(true);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !PopupParts::isCompact(*window); }));
    EXPECT_GT(window->width(), 200);

    // QPointer becomes null when the window object is destroyed. The wait is therefore for its
    // deletion, not just for it being hidden, and the presenter must be idle by then.
    QPointer<PopupWindow> closing(window);
    window->closePopup();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return closing.isNull(); }));
    EXPECT_EQ(controller->popupCount(), 0);
    EXPECT_TRUE(miniatures.stack().isEmpty());
    EXPECT_FALSE(miniatures.isTicking());
    // An armed timer would mean the presenter still expects to act on a card that no longer
    // exists.
    EXPECT_FALSE(miniatures.armedTimerID().has_value());
    EXPECT_EQ(visibleWindows(), windowsBefore) << "no window or indicator panel stays on screen";
}

TEST_F(PopupControllerTest, ASecondEventExtendsALiveMiniatureButNotOneThatIsSlidingOut)
{
    PopupWindow* first = openMiniature(garden);
    ASSERT_NE(first, nullptr);
    coordinator->show(event(garden));
    // Runs the event loop for a moment so that a wrongly opened second popup would have had time
    // to appear. A count taken directly after show() would prove little.
    TestEventLoop::spin(50);
    EXPECT_EQ(controller->popupCount(), 1);

    kit.players.last()->deliverFrame(QImage(64, 36, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !PopupParts::isSliding(*first); }));
    // A miniature stays in the stack and in the popup count while it slides out, marked as
    // leaving. This is the state in which a new event must not be taken as an extension.
    first->closePopup();
    ASSERT_EQ(controller->miniatures().phase(controller->miniatures().stack().items().first().id),
              MiniaturePhase::leaving);
    coordinator->show(event(garden));
    // Two popups for one camera are right here: the one on its way out and its replacement. The
    // count drops back to one when the slide has ended, and the survivor must be the new window.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 2; }));
    PopupWindow* second = controller->windows().last();
    EXPECT_NE(second, first);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    EXPECT_EQ(controller->windows().first(), second);
}

TEST_F(PopupControllerTest, SwitchingTheLayoutModeClosesThePopupsOfTheOtherModeAtOnce)
{
    coordinator->showManualPopup(garden, QStringLiteral("Hotkey"));
    coordinator->showManualPopup(door, QStringLiteral("Hotkey"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 2; }));
    // The count is compared without running the event loop, so closing has to be finished inside
    // the setter. The same holds for the switch back, where a normal close of a miniature would
    // take time for its slide.
    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    EXPECT_EQ(controller->popupCount(), 0) << "full popups close without waiting";

    coordinator->showManualPopup(garden, QStringLiteral("Hotkey"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    EXPECT_TRUE(controller->windows().first()->isMiniature());
    settings->setPopupLayoutMode(PopupLayoutMode::full);
    EXPECT_EQ(controller->popupCount(), 0) << "miniatures close without their slide";
    EXPECT_TRUE(controller->miniatures().stack().isEmpty());
}

TEST_F(PopupControllerTest, ChangingTheVolumeOrTheSideReachesTheMiniaturesAtOnce)
{
    PopupWindow* window = openMiniature(garden);
    ASSERT_NE(window, nullptr);
    kit.players.last()->deliverFrame(QImage(64, 36, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !PopupParts::isSliding(*window); }));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // Makes sure the miniature starts on the right half; otherwise the later check for the left
    // half could pass without any move.
    ASSERT_GT(window->geometry().center().x(), visible.center().x());

    // With motion reduced the move is finished when the setter returns, so the geometry can be
    // read without a wait.
    reduceMotion = true;
    settings->setDefaultPosition(PopupPosition::left);
    EXPECT_LT(window->geometry().center().x(), visible.center().x()) << "moved to the left column";

    // Drops volumes set while the popup opened, so that the last entry can only come from the
    // change below.
    kit.playerLog.volumes.clear();
    settings->setMiniatureVolume(20);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !kit.playerLog.volumes.isEmpty(); }));
    EXPECT_EQ(kit.playerLog.volumes.last(), 20);
}

TEST_F(PopupControllerTest, TheCropSelectionReplacesEveryPopupAndSavesTheCropWithTheSelectionsSize)
{
    coordinator->showManualPopup(door, QStringLiteral("Hotkey"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    PopupWindow* doorPopup = controller->windows().first();

    // Taken while the popup is alive, so its deletion can be observed later without touching the
    // raw pointer.
    const QPointer<PopupWindow> doorGone(doorPopup);
    coordinator->showCropSelection(garden);
    // Both conditions are needed: the door's popup already makes the count one, so the count alone
    // would be met before the selection opens.
    ASSERT_TRUE(TestEventLoop::waitUntil(
        [&] { return controller->popupCount() == 1 && controller->cropSelection() != nullptr; }));
    // popupCount() includes the crop selection but windows() does not. An empty list with a count
    // of one means that the selection is all that is left.
    EXPECT_TRUE(controller->windows().isEmpty()) << "the other popup stayed";
    CropSelectionWindow* crop = controller->cropSelection();
    EXPECT_TRUE(crop->isVisible());
    // The coordinator holds it as the one popup the layout never moves.
    ASSERT_EQ(coordinator->popups().size(), 1u);
    EXPECT_TRUE(coordinator->popups().front().fixedSize);
    EXPECT_EQ(coordinator->popups().front().entryId, garden.id());
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(crop->geometry().right(), visible.right() - qRound(settings->edgeMargin()));
    EXPECT_EQ(crop->geometry().top(), visible.top() + qRound(settings->edgeMargin()));

    // A layout-mode switch leaves it alone.
    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    // The switch goes there and back, so normal popups of either mode would have been closed by
    // it.
    settings->setPopupLayoutMode(PopupLayoutMode::full);
    EXPECT_EQ(controller->popupCount(), 1);

    // The user draws the left upper quarter.
    CropSelectionView* view = CropParts::editor(*crop);
    const QPointF to(view->width() / 2.0, view->height() / 2.0);
    // Sends the event straight to the view and returns after it was handled. The last argument is
    // the set of buttons still held, so the release passes none while the left button remains the
    // one that changed.
    const auto mouse = [view](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    mouse(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    ASSERT_TRUE(CropParts::saveButton(*crop)->isEnabled());
    // Read before the click, because saving closes the window and the view goes with it.
    const QSize frame = view->size();
    CropParts::saveButton(*crop)->click();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; }));
    EXPECT_EQ(controller->cropSelection(), nullptr);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return doorGone.isNull(); }));
    const std::optional<WebhookMapping> saved = settings->mappingForEntry(garden.id());
    ASSERT_TRUE(saved && saved->crop);
    // Dragging from the corner to the centre halves both dimensions. A view 640 by 360 gives a
    // stored size of about 320 by 180 and a crop width of 0.5; the tolerances allow for rounding
    // to whole pixels.
    EXPECT_NEAR(saved->width, frame.width() / 2.0, 1.0);
    EXPECT_NEAR(saved->height, frame.height() / 2.0, 1.0);
    EXPECT_NEAR(saved->crop->width, 0.5, 0.01);
}

TEST_F(PopupControllerTest, ACropSelectionWithoutAStreamAddressOpensNothingAndClosesNothing)
{
    coordinator->showManualPopup(door, QStringLiteral("Hotkey"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 1; }));
    WebhookMapping noStream = garden;
    noStream.rtspsURL.clear();
    // With both the address and the camera id gone, there is no source left from which a stream
    // address could be obtained. The door stays in the settings so that its popup remains valid.
    noStream.protectCameraId.reset();
    settings->setMappings({noStream, door});
    bool answered = false;
    // A separate request for the same entry shows when the answer without an address has come. The
    // spin after the wait leaves time for the crop selection's own request to be answered too.
    session.streamURL(noStream, controller.get(), [&](std::optional<QString> url) {
        answered = true;
        EXPECT_FALSE(url.has_value());
    });
    coordinator->showCropSelection(noStream);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return answered; }));
    TestEventLoop::spin(20);
    // The door's popup must survive, so existing popups may be replaced only once the selection
    // really has an address to show.
    EXPECT_EQ(controller->popupCount(), 1);
    EXPECT_EQ(controller->windows().size(), 1);
    EXPECT_EQ(controller->cropSelection(), nullptr);
}

// Events, closes, dismissals and layout switches at random moments, most of
// them while cards slide or frames move: in the end every window has gone
// and the presenter is empty and idle. Meant to run under the address
// sanitizer as well.
TEST_F(PopupControllerTest, CreateCloseStressLeavesNoWindowOrTimerBehind)
{
    // Six cameras in total, which makes repeated events for an open or closing camera likely
    // within thirty steps.
    QList<WebhookMapping> cameras{garden, door};
    for (int i = 0; i < 4; ++i) {
        WebhookMapping extra;
        extra.label = QStringLiteral("Kamera %1").arg(i);
        extra.webhookId = QStringLiteral("kamera-%1").arg(i);
        extra.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/k%1").arg(i);
        cameras << extra;
    }
    settings->setMappings(cameras);
    const int windowsBefore = visibleWindows();
    // The fixed seed gives the same numbers in each run. What they lead to can still vary, since
    // some branches draw further numbers only when popups or players exist.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 6; ++round) {
        // Round 3 runs with reduced motion, round 4 with full popups, and the others with animated
        // miniatures.
        reduceMotion = round == 3;
        settings->setPopupLayoutMode(round == 4 ? PopupLayoutMode::full : PopupLayoutMode::miniature);
        for (int step = 0; step < 30; ++step) {
            // Fetched anew in each step, because windows from an earlier step may have been
            // deleted while the event loop ran.
            const QList<PopupWindow*> open = controller->windows();
            // Draws 0 to 6: two of seven values send an event, and one each goes to a manual
            // popup, a close, a frame, a hover and, through the default, a dismissal.
            switch (random.bounded(7)) {
            case 0:
            case 1:
                coordinator->show(event(cameras.at(int(random.bounded(cameras.size())))));
                break;
            case 2:
                coordinator->showManualPopup(cameras.at(int(random.bounded(cameras.size()))), QStringLiteral("Hotkey"));
                break;
            case 3:
                if (!open.isEmpty()) {
                    open.at(int(random.bounded(open.size())))->closePopup();
                }
                break;
            case 4:
                if (!kit.trackedPlayers.isEmpty()) {
                    // A player can be destroyed with its popup while its entry stays in the
                    // tracked list. The QPointer is then null and the step does nothing.
                    const QPointer<FakeVideoPlayer> player =
                        kit.trackedPlayers.at(int(random.bounded(kit.trackedPlayers.size())));
                    if (player) {
                        player->deliverFrame(QImage(32, 18, QImage::Format_RGB32));
                    }
                }
                break;
            case 5:
                if (!open.isEmpty()) {
                    PopupWindow* window = open.at(int(random.bounded(open.size())));
                    QCursor::setPos(window->geometry().center());
                    if (window->onHoverChange) {
                        window->onHoverChange(random.bounded(2) == 0);
                    }
                }
                break;
            default:
                coordinator->dismiss(random.bounded(2) == 0);
                break;
            }
            // Runs the loop for a random span from 0 to 24, so that the next action may hit a card
            // at the start, middle or end of its movement.
            TestEventLoop::spin(int(random.bounded(25)));
        }
        if (round == 5) {
            // Switching modes while cards are on their way.
            settings->setPopupLayoutMode(PopupLayoutMode::full);
        }
        coordinator->dismiss(false);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controller->popupCount() == 0; })) << "round " << round;
        EXPECT_TRUE(controller->miniatures().stack().isEmpty());
        // Waits separately for the visible windows, because indicator panels are not part of the
        // popup count.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return visibleWindows() == windowsBefore; }));
    }
    EXPECT_FALSE(controller->miniatures().isTicking());
    // Destroys the controller while the fixture's coordinator and settings are still alive, right
    // after the stress rounds.
    controller.reset();
}

TEST(PopupControllerKindLabel, FollowsTheDisplayOrderAndOnlyKindsTheEntryListensTo)
{
    WebhookMapping mapping;
    mapping.triggers = {TriggerKind::person, TriggerKind::ring};
    const auto label = [&](TriggerKindSet kinds) {
        // Only kinds contained in the mapping's triggers can give a label. No kinds at all and a
        // lone vehicle event both end without one, though for different reasons.
        return PopupCoordinator::kindLabel(
            TriggerEvent(QStringLiteral("x"), std::nullopt, std::nullopt, Date::now(), std::nullopt, kinds), mapping);
    };
    EXPECT_EQ(label({}), std::nullopt);
    EXPECT_EQ(label({TriggerKind::vehicle}), std::nullopt);
    // Two matching kinds still give a single label, that of the earlier one in display order. The
    // expected value looks at the first position alone, so it presumes that person comes before
    // ring whenever ring is not first.
    EXPECT_EQ(label({TriggerKind::person, TriggerKind::ring}),
              TriggerKinds::label(TriggerKinds::displayOrder()[0] == TriggerKind::ring ? TriggerKind::ring
                                                                                       : TriggerKind::person));
}

} // namespace

TEST(WindowPositionerTest, PicksThePointersScreenOrTheMainOne)
{
    // Two screens side by side: x from 0 to 1919 belongs to index 0 and from 1920 to 3199 to index
    // 1. The pointer at x 2000 is therefore on the second.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char* name;
        ScreenTarget target;
        QList<QRect> screens;
        std::optional<int> main;
        QPoint pointer;
        std::optional<int> expected;
    };
    // The cases follow the fallback chain: the screen under the pointer, then the main screen,
    // then index 0, and no value for an empty list. Where the main index is 1, a result of 1
    // cannot be mistaken for the plain fallback to 0.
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
    // Declared before the log, whose two storage callbacks refer to it, so it is destroyed after
    // the log.
    QByteArray stored;
    EventLog log{EventLog::Storage{[&] { return std::optional<QByteArray>(stored); },
                                   [&](const QByteArray& data) { stored = data; }},
                 {}};
    PopupTestKit kit;
    ProtectSession session{ProtectSession::Environment{*settings, kit.router, harness.clock.function()}};
    bool asked = false;
    // The callbacks not needed here are left empty. The controller is built on this coordinator
    // and declared after it, so it is destroyed first.
    PopupCoordinator coordinator(
        PopupCoordinator::Environment{*settings, log, session, {}, harness.clock.function(), {}, {}, {}});
    PopupController controller(PopupController::Environment{coordinator,
                                                            *settings,
                                                            kit.services(),
                                                            [&] {
                                                                asked = true;
                                                                // A null screen is the state under test, as when no
                                                                // display is connected.
                                                                return static_cast<QScreen*>(nullptr);
                                                            },
                                                            {},
                                                            {}});
    coordinator.show(TriggerEvent(garden.webhookId, std::nullopt, std::nullopt, harness.clock.now(), garden.id()));
    // Waiting for the flag proves that the event got as far as choosing a screen. Without it, a
    // count of zero would also hold if the request had simply not been handled yet.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return asked; }));
    EXPECT_EQ(controller.popupCount(), 0);
}
