// What the status panel shows, built from idle services on virtual time,
// and what its mute buttons change in the settings.
#include "ShellSources.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeTimers.h"
#include "Support/IdleRelay.h"
#include "Support/ScriptedUpdateDialogs.h"

#include "AppCore/DisplayText.h"
#include "AppCore/UuidText.h"
#include "Platform/QtProcessLauncher.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Shell/StatusPanelController.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Update/UpdatePrompter.h"
#include "Services/Update/UpdateService.h"

#include "TestEventLoop.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Runs the panel controller on settings, log and timers that the base class supplies and the test
// moves by hand. Base classes are built before members, so the fields below can take references to
// what ShellSources holds; among themselves they depend on their order of declaration, each one
// standing after those it is given.
class StatusPanelControllerTest
    : public ::testing::Test
    , protected ShellSources {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    // The body runs after the panel has been built, so the two cameras reach it as a change of the
    // settings, not as part of its construction. Both have a webhook; the door has a stream
    // address as well. The fields stay behind as the source of the entry ids the tests compare
    // with.
    StatusPanelControllerTest()
    {
        door.label = QStringLiteral("Haustür");
        door.webhookId = QStringLiteral("door");
        door.rtspsURL = QStringLiteral("rtsps://127.0.0.1:7441/door");
        yard.label = QStringLiteral("Hof");
        yard.webhookId = QStringLiteral("yard");
        settings.setMappings({door, yard});
    }

    FakeClock& clock() { return world.harness.clock; }
    // Reads the state afresh on each call, so comparing before and after an action needs no kept
    // copy.
    QStringList muteTitles() const
    {
        QStringList titles;
        for (const StatusPanelState::Mute& mute : panel.state().mutes) {
            titles.append(mute.title);
        }
        return titles;
    }
    // The times as the panel words them, in the order of its rows; they change with the panel's
    // own clock, not with each call.
    QStringList eventTimes() const
    {
        QStringList times;
        for (const StatusPanelState::Event& event : panel.state().events) {
            times.append(event.time);
        }
        return times;
    }

    // Stands before the update service, whose paths lie inside it, and is therefore removed after
    // that service is gone.
    QTemporaryDir folder;
    QtProcessLauncher launcher;
    UpdateService updates{UpdateConfiguration{}, UpdateInstallation(folder.filePath(QStringLiteral("app")), QString()),
                          UpdateStaging(folder.filePath(QStringLiteral("staging"))), launcher};
    ScriptedUpdateDialogs dialogs;
    // The callback answers no throughout, and the version is a fixed text, so neither depends on
    // how the test was built.
    UpdatePrompter prompter{updates, &dialogs, [] { return false; }, QStringLiteral("3.1.1")};
    WebhookMapping door;
    WebhookMapping yard;
    StatusItemController status{settings, timers,
                                StatusItemController::Hooks{[] { return false; }, [] { return false; }, [] {}}};
    // Declared last: it is built when everything it refers to exists, and destroyed before any of
    // that goes.
    StatusPanelController panel{
        {settings, world.log, relay, events, session, router, updates, prompter, status, timers}};
};

// "Aufheben" lifts the mute of its own row and no other, whichever way the
// stored schedule spells the entry; the mute-all buttons take the
// durations of the settings.
TEST_F(StatusPanelControllerTest, EachRowLiftsItsOwnMuteAndMuteAllTakesTheSettingsDurations)
{
    settings.setMuteShort(MuteDuration(20, MuteDuration::Unit::minutes));
    settings.setMuteLong(MuteDuration(3, MuteDuration::Unit::hours));
    // The global mute and the door's end at the same moment, 20 minutes on. The global row still
    // has to come first.
    settings.muteAll(settings.muteShort());
    // The rows go by their ends: the door's first.
    settings.mute(door.entryId, settings.muteShort());
    settings.mute(yard.entryId, settings.muteLong());
    ASSERT_EQ(muteTitles(),
              QStringList({QStringLiteral("Alle Kameras"), QStringLiteral("Haustür"), QStringLiteral("Hof")}));

    struct Case {
        const char* name;
        std::optional<QUuid> lifted;
        QStringList left;
    };
    // The rounds build on each other: a lifted mute is not set again, so each list is what the
    // earlier rounds left as well. An empty id stands for the global mute.
    const QList<Case> cases{
        {"the door's row", door.entryId, {QStringLiteral("Alle Kameras"), QStringLiteral("Hof")}},
        {"the global row", std::nullopt, {QStringLiteral("Hof")}},
        {"the yard's row", yard.entryId, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each round, so the count of one belongs to this lift alone.
        QSignalSpy changed(&panel, &StatusPanelController::stateChanged);
        panel.liftMute(c.lifted);
        EXPECT_EQ(muteTitles(), c.left);
        EXPECT_EQ(changed.count(), 1) << "the panel is drawn again";
        // Looks at the stored schedule too: a row gone from the panel would not prove that the
        // mute itself has ended.
        if (c.lifted) {
            EXPECT_FALSE(settings.muteSchedule().cameraMuteEnd(UuidText::format(*c.lifted), clock().now()));
        } else {
            EXPECT_FALSE(settings.muteSchedule().globalEnd(clock().now()));
        }
    }
    EXPECT_FALSE(panel.state().showMuteSection);

    // Short first, then long on top of the running mute, so the second press has to replace the
    // end: 1200 s from now becomes 10800 s. The virtual clock stands still between press and
    // check, which is why the ends can be compared exactly.
    for (const bool longDuration : {false, true}) {
        SCOPED_TRACE(longDuration ? "long" : "short");
        panel.muteAll(longDuration);
        const double seconds = longDuration ? 3 * 3600 : 20 * 60;
        EXPECT_EQ(settings.muteSchedule().globalEnd(clock().now()), clock().now().addingSeconds(seconds));
        const StatusPanelState state = panel.state();
        EXPECT_TRUE(state.showMuteSection);
        EXPECT_EQ(state.muteShortLabel, settings.muteShort().shortLabel());
        EXPECT_EQ(state.muteLongLabel, settings.muteLong().shortLabel());
    }
}

// The three latest events, newest first, their times read at the moment
// the panel opened and moved on every 15 s while it stays open; a click
// within 0.3 s of its close does not open it again.
TEST_F(StatusPanelControllerTest, ThePanelsClockSetsTheEventTimesAndTheGapAfterAClose)
{
    // The panel words its times in local time, so the instant is built in the system's zone;
    // otherwise "23:59" would hold in some zones and fail in others.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Ten seconds before midnight, so that the first tick after 15 s falls at 00:00:05 of the next
    // day and turns the times into "gestern".
    clock().set(Date::fromQDateTime(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 50), zone)));
    // Records at 40, 30, 20 and 10 seconds before now, the even ones at the door and the odd ones
    // in the yard. The last, i = 1, has no kind and becomes the first row; i = 4 is the oldest and
    // drops out of the three.
    for (int i = 4; i >= 1; --i) {
        world.log.record(i % 2 == 0 ? door : yard, i == 1 ? std::nullopt : std::optional(QStringLiteral("Person")),
                         clock().now().addingSeconds(-10 * i));
    }
    panel.panelOpened();
    const StatusPanelState state = panel.state();
    ASSERT_EQ(state.events.size(), 3);
    EXPECT_EQ(state.events[0].kind, QStringLiteral("Webhook")) << "a record without a kind";
    EXPECT_EQ(state.events[0].camera, QStringLiteral("Hof"));
    EXPECT_EQ(state.events[0].entryId, yard.entryId);
    EXPECT_EQ(state.events[1].camera, QStringLiteral("Haustür"));
    EXPECT_EQ(eventTimes(), QStringList(3, QStringLiteral("23:59")));

    QSignalSpy changed(&panel, &StatusPanelController::stateChanged);
    // It is now 00:00:04, already the next day, but the wording waits for the tick.
    timers.advance(14);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(eventTimes(), QStringList(3, QStringLiteral("23:59"))) << "no tick yet";
    timers.advance(1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(eventTimes(), QStringList(3, QStringLiteral("gestern")));

    // Compared as a difference, since other services may hold timers of their own on the same
    // fake.
    const qsizetype open = timers.pendingCount();
    panel.panelClosed();
    EXPECT_EQ(timers.pendingCount(), open - 1) << "closing stops the clock";
    EXPECT_FALSE(panel.opensNow());
    // Moves the clock without going through the timers: the gap is measured from the time of the
    // close, and no timer has to fire for the panel to open again.
    clock().advance(0.3);
    EXPECT_FALSE(panel.opensNow()) << "at exactly 0.3 s it stays closed";
    clock().advance(0.01);
    EXPECT_TRUE(panel.opensNow());
}

// Every service the panel draws from tells it of a change; without a tray
// the panel carries the menu's cameras, its set-up entry and the hint.
TEST_F(StatusPanelControllerTest, ItFollowsItsServicesAndCarriesTheMenuWithoutATray)
{
    status.start();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const QList<Case> cases{
        {"an event", [&] { world.log.record(door, QStringLiteral("Person"), clock().now()); }},
        {"a mute", [&] { settings.muteAll(settings.muteShort()); }},
        {"the cameras",
         [&] {
             // The same two cameras in reverse order: a new order alone has to reach the panel.
             // The check further down that "Hof" is the first camera rests on this step.
             settings.setMappings({yard, door});
         }},
        {"the console's state", [&] { status.setProtectConfigured(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy changed(&panel, &StatusPanelController::stateChanged);
        c.change();
        // A lower bound: what counts is that the panel is told, not how many signals one change
        // sets off.
        EXPECT_GE(changed.count(), 1);
    }
    // The full text is compared, so it also shows that no line with a reason follows the status
    // here.
    EXPECT_EQ(panel.toolTip(), QStringLiteral("Nevrel – ") + status.statusLine());

    StatusPanelState withTray = panel.state();
    EXPECT_TRUE(withTray.cameras.isEmpty());
    EXPECT_FALSE(withTray.showsSetup || withTray.showsReopenHint);
    // The one switch between the two snapshots; the services stay untouched, so each difference in
    // the state comes from it.
    panel.setCarriesMenu(true);
    const StatusPanelState withoutTray = panel.state();
    EXPECT_EQ(withoutTray.cameras, status.cameraEntries());
    ASSERT_EQ(withoutTray.cameras.size(), 2);
    EXPECT_EQ(withoutTray.cameras[0].title, QStringLiteral("Hof"));
    EXPECT_TRUE(withoutTray.showsSetup && withoutTray.showsReopenHint);
}

} // namespace
