// The status item's decisions and the shell's timers on virtual time, and
// the classic menu they fill.
#include "Support/FakeTimers.h"
#include "Support/SettingsStoreHarness.h"

#include "Services/Settings/AppConfig.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Update/UpdateMenuEntries.h"
#include "Views/Tray/StatusMenu.h"

#include "ScreenGrab.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using CS = ConnectionStatus;

// The form of a camera's id under which the schedule keeps its mute: upper case, without braces.
QString upperId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Runs the controller on a virtual clock that the settings harness and the timers share, so time
// moves only when a test advances it. There are two cameras: a door with a stream address, and a
// garden whose label and webhook id are blank.
class StatusItemTest : public ::testing::Test {
protected:
    StatusItemTest()
    {
        // The blanks are deliberate: the camera menu is expected to show this label trimmed, and
        // to replace the garden's blank one with a general name.
        door.label = QStringLiteral("  Haustür ");
        door.webhookId = QStringLiteral("door");
        door.rtspsURL = QStringLiteral("rtsps://127.0.0.1:7441/door");
        garden.label = QStringLiteral(" ");
        garden.webhookId = QStringLiteral(" ");
        settings->setMappings({door, garden});
    }

    // A mute schedule measured from the current virtual time.
    MuteSchedule mutes(std::optional<double> globalSeconds, std::optional<double> doorSeconds = std::nullopt) const
    {
        // A value left out adds no mute, so mutes(std::nullopt) is an empty schedule, and setting
        // it clears whatever an earlier case had set.
        MuteSchedule schedule;
        if (globalSeconds) {
            schedule.muteAll(*globalSeconds, harness.clock.now());
        }
        if (doorSeconds) {
            schedule.mute(upperId(door.entryId), *doorSeconds, harness.clock.now());
        }
        return schedule;
    }
    // Seconds from the virtual present until the mute timer is due, or nothing if none is armed.
    // With ends at 120 s and 300 s, it gives 120 at first and 180 once the first has passed.
    std::optional<double> muteTimerIn() const
    {
        const auto due = controller.muteExpiryDue();
        return due ? std::optional<double>(due->secondsSince(harness.clock.now())) : std::nullopt;
    }

    StoreHarness harness;
    std::unique_ptr<SettingsStore> settings = harness.make();
    FakeTimers timers{harness.clock};
    WebhookMapping door;
    WebhookMapping garden;
    // The controller reads these two through its hooks. Assigning to them notifies nobody, so a
    // test that needs a reaction has to trigger it.
    bool relayRunning = false;
    bool focusActive = false;
    int updateChecks = 0;
    // Declared last because it takes references to the settings and timers and its hooks read the
    // members above; they are built before it and destroyed after it.
    StatusItemController controller{*settings, timers,
                                    StatusItemController::Hooks{[this] { return relayRunning; },
                                                                [this] { return focusActive; },
                                                                [this] { ++updateChecks; }}};
};

TEST_F(StatusItemTest, UpdateChecksRunAtOnceThenEveryHalfHourAndTheIconIsRedrawnEveryMinute)
{
    QSignalSpy redraws(&controller, &StatusItemController::iconChanged);
    controller.start();
    EXPECT_EQ(updateChecks, 0) << "the first check is started, not run inside start()";
    // Advancing by zero runs what is already due without moving the clock.
    timers.advance(0);
    EXPECT_EQ(updateChecks, 1);
    // Drops the redraws caused by starting, so that only the periodic ones are counted below.
    redraws.clear();
    // One second short of the half hour: 29 full minutes have passed, the thirtieth ends at 1800
    // s, and the second check is not yet due.
    timers.advance(1799);
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(redraws.size(), 29) << "one do-not-disturb refresh a minute";
    timers.advance(1);
    EXPECT_EQ(updateChecks, 2);
    timers.advance(1800);
    EXPECT_EQ(updateChecks, 3);

    // Every outdated status the relay publishes starts one check.
    controller.setRelayStatus(CS::outdated);
    // The repeated status counts as well: three checks so far plus two for the outdated reports
    // make five, while connected adds none.
    controller.setRelayStatus(CS::outdated);
    controller.setRelayStatus(CS::connected);
    timers.advance(0);
    EXPECT_EQ(updateChecks, 5);

    controller.stop();
    EXPECT_EQ(timers.pendingCount(), 0);
    // Longer than two half-hour periods, so a timer that survived stop() would show up as a
    // further check.
    timers.advance(4000);
    EXPECT_EQ(updateChecks, 5);
}

TEST_F(StatusItemTest, TheMuteExpiryTimerWaitsForTheNextEndButAtLeastHalfASecond)
{
    struct Case {
        const char* name;
        std::optional<double> global;
        std::optional<double> door;
        std::optional<double> timerIn;
    };
    // The timer takes the earlier of the two ends, so 600 and 90 give 90, but never less than half
    // a second, so 0.2 becomes 0.5.
    const Case cases[] = {
        {"no mute", std::nullopt, std::nullopt, std::nullopt},
        {"global mute ending in 0.2 s", 0.2, std::nullopt, 0.5},
        {"global mute ending in 600 s", 600, std::nullopt, 600},
        {"earliest end of global and camera mute", 600, 90, 90},
        {"camera mute alone", std::nullopt, 45, 45},
    };
    controller.start();
    // Counted while no mute is set, so anything above this number in the cases below is the mute
    // timer.
    const qsizetype periodic = timers.pendingCount(); // update check and do-not-disturb refresh
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings' change reaches the timer through the observer.
        settings->setMuteSchedule(mutes(c.global, c.door));
        EXPECT_EQ(muteTimerIn(), c.timerIn);
        // Each case replaces the schedule of the one before. A timer that was added instead of
        // replaced would raise the count by more than one.
        EXPECT_EQ(timers.pendingCount(), periodic + (c.timerIn ? 1 : 0)) << "at most one mute timer";
    }
    // Mute ends in the past are not considered.
    MuteSchedule past;
    // Ten seconds counted from a minute ago end 50 seconds before the present.
    past.muteAll(10, harness.clock.now().addingSeconds(-60));
    settings->setMuteSchedule(past);
    EXPECT_FALSE(muteTimerIn());
}

TEST_F(StatusItemTest, AnExpiredMuteIsPrunedTheTimerReArmedAndTheBadgeGoes)
{
    controller.start();
    // The global mute ends first, at 120 s, and the camera mute at 300 s, so the timer has to be
    // armed twice.
    settings->setMuteSchedule(mutes(120, 300));
    EXPECT_TRUE(controller.showsSuppressedBadge());
    QSignalSpy redraws(&controller, &StatusItemController::iconChanged);

    timers.advance(119.9);
    EXPECT_TRUE(settings->muteSchedule().globalUntil());
    timers.advance(0.1);
    EXPECT_FALSE(settings->muteSchedule().globalUntil()) << "the ended global mute is pruned";
    // The camera mute is still running here; the badge goes because it follows the global mute
    // alone.
    EXPECT_FALSE(controller.showsSuppressedBadge());
    EXPECT_GE(redraws.size(), 1);
    // 300 s minus the 120 s that have passed.
    EXPECT_EQ(muteTimerIn(), 180) << "re-armed for the camera mute";

    timers.advance(180);
    EXPECT_TRUE(settings->muteSchedule().cameras().isEmpty());
    EXPECT_FALSE(muteTimerIn()) << "nothing left to wait for";
}

TEST_F(StatusItemTest, ClearingAllMutesRemovesTheTimerAndTheBadgeUnlessFocusHoldsIt)
{
    // The second round shows the other reason for the badge: clearing the mutes ends them, but an
    // active Focus keeps the badge on.
    for (const bool focus : {false, true}) {
        SCOPED_TRACE(focus ? "Focus suppression with an active Focus" : "no Focus");
        settings->setDisableDuringDND(focus);
        focusActive = focus;
        controller.start();
        settings->setMuteSchedule(mutes(600, 300));
        ASSERT_TRUE(muteTimerIn());
        EXPECT_TRUE(controller.showsSuppressedBadge());
        // The remaining time is that of the global mute, 600 s, and not that of the camera mute,
        // which ends earlier.
        EXPECT_EQ(controller.unmuteTitle(), QStringLiteral("Stummschaltung aufheben (noch 10 Min.)"));

        controller.clearMute();
        // Equality with an empty schedule covers the camera mute too, not just the global one.
        EXPECT_EQ(settings->muteSchedule(), MuteSchedule());
        EXPECT_FALSE(muteTimerIn());
        EXPECT_FALSE(controller.unmuteTitle());
        EXPECT_EQ(controller.showsSuppressedBadge(), focus);
    }
}

TEST_F(StatusItemTest, AfterAWakeOrAClockChangeEndedMutesGoAtOnceAndAnUpdateCheckFollows20sLater)
{
    controller.start();
    timers.advance(0);
    // Taken after the check that start() schedules has run, so the difference below counts only
    // what the clock change brings.
    const int before = updateChecks;
    settings->setMuteSchedule(mutes(60, 600));
    // Asleep for 10 minutes: the clock moved on, no timer fired.
    harness.clock.advance(600);
    // Only the clock was moved, not the timers, so the global mute is still in the schedule
    // although it ended nine minutes ago.
    EXPECT_TRUE(settings->muteSchedule().globalUntil());

    controller.systemClockJumped();
    // The camera mute ends exactly at the present moment, which already counts as ended.
    EXPECT_EQ(settings->muteSchedule(), MuteSchedule()) << "both mutes had ended";
    EXPECT_FALSE(muteTimerIn());
    timers.advance(19.9);
    EXPECT_EQ(updateChecks, before);
    // Together with the sleep, 620 s have passed since the start. The half-hour check is not due
    // yet, so the one extra check comes from the clock change.
    timers.advance(0.1);
    EXPECT_EQ(updateChecks, before + 1);
}

TEST_F(StatusItemTest, TheBadgeFollowsTheGlobalMuteAndTheFocusSetting)
{
    struct Case {
        const char* name;
        bool globalMute;
        bool cameraMute;
        bool focusSetting;
        bool focusActive;
        bool badge;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false},
        {"global mute, Focus suppression off", true, false, false, false, true},
        {"a camera mute alone", false, true, false, false, false},
        {"Focus suppression with an active Focus", false, false, true, true, true},
        {"Focus suppression, no Focus", false, false, true, false, false},
        {"an active Focus without Focus suppression", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        settings->setMuteSchedule(mutes(c.globalMute ? std::optional<double>(300) : std::nullopt,
                                        c.cameraMute ? std::optional<double>(300) : std::nullopt));
        settings->setDisableDuringDND(c.focusSetting);
        // Set after the settings and without any notification, so the badge is right only if the
        // controller asks the hook at the time of the call.
        focusActive = c.focusActive;
        EXPECT_EQ(controller.showsSuppressedBadge(), c.badge) << c.name;
    }
}

// The menu: fixed entries, and those that follow the state.
class StatusMenuTest : public StatusItemTest {
protected:
    // Widgets need an application object before they are built, and the menu is a member of the
    // fixture, so this has to happen before the first test's fixture exists.
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    struct Entry {
        QString text;
        bool visible;
        bool enabled;
        friend bool operator==(const Entry&, const Entry&) = default;
        // Lets a failed comparison print an entry's text and state instead of its raw bytes.
        friend std::ostream& operator<<(std::ostream& out, const Entry& e)
        {
            return out << '"' << e.text.toStdString() << "\" " << (e.visible ? "shown" : "hidden") << ' '
                       << (e.enabled ? "enabled" : "disabled");
        }
    };
    static Entry entry(const QAction* action) { return {action->text(), action->isVisible(), action->isEnabled()}; }
    // The menu as a list that can be compared in one step. Separators become a fixed entry, so
    // their positions are checked along with the order.
    QList<Entry> entries() const
    {
        QList<Entry> list;
        for (const QAction* action : menu.actions()) {
            list.append(action->isSeparator() ? Entry{QStringLiteral("—"), true, true} : entry(action));
        }
        return list;
    }

    // Built after the controller of the base class and destroyed before it, so its reference stays
    // valid.
    StatusMenu menu{controller};
};

TEST_F(StatusMenuTest, TheEntriesInTheirOrderBeforeTheMenuFirstOpens)
{
    // Only the status is filled in, without aboutToShow. That is why the cameras entry is expected
    // to be hidden although two cameras are set up.
    menu.showStatus();
    const QList<Entry> expected{
        {QStringLiteral("Nicht eingerichtet"), true, false},
        {QStringLiteral("Version: ") + AppConfig::shortVersion(), true, false},
        {QStringLiteral("Auf neue Version aktualisieren"), false, false}, // hidden entries are disabled too
        {QStringLiteral("—"), true, true},
        {QStringLiteral("Stummschaltung aufheben"), false, false},
        {QStringLiteral("Kameras"), false, false},
        {QStringLiteral("Einrichtung …"), true, true},
        {QStringLiteral("Einstellungen…"), true, true},
        {QStringLiteral("Hilfe"), true, true},
        {QStringLiteral("—"), true, true},
        {QStringLiteral("Beenden"), true, true},
    };
    EXPECT_EQ(entries(), expected);
    for (const QAction* action : menu.actions()) {
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    EXPECT_FALSE(menu.unmuteEntry()->icon().isNull());
    // Index 8 counts the separators too: the one at 3 comes before unmute, and help is the ninth
    // entry.
    EXPECT_FALSE(menu.actions().at(8)->icon().isNull()) << "help carries its icon";
}

TEST_F(StatusMenuTest, TheEntriesFollowTheStateWhenTheMenuOpens)
{
    // The cases run in order on the same controller and settings, so each starts from what the
    // ones before it left behind, and moving one can change the texts expected of others.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString status;
        std::optional<QString> unmute; // none: hidden
        bool cameras;
    };
    const std::optional<QString> noUnmute;
    const Case cases[] = {
        {"nothing set up", [] {}, QStringLiteral("Nicht eingerichtet"), noUnmute, true},
        {"relay switched on, not connected yet",
         [&] {
             // A plain variable behind a hook, so the controller has to be told to look again.
             relayRunning = true;
             controller.refreshStatus();
         },
         QStringLiteral("Status: Getrennt"), noUnmute, true},
        {"console through the tunnel, relay connecting",
         [&] {
             relayRunning = true;
             controller.setProtectConfigured(true);
             controller.setProtectStatus(CS::connected);
             controller.setViaTunnel(true);
             controller.setRelayStatus(CS::connecting);
         },
         QStringLiteral("Protect: verbunden · unterwegs · Status: Verbinde…"), noUnmute, true},
        {"relay stopped, console gone",
         [&] {
             // The tunnel flag and the relay's connecting status from the case before remain set.
             // With the relay off and no console configured, they must no longer show.
             relayRunning = false;
             controller.setProtectConfigured(false);
         },
         QStringLiteral("Nicht eingerichtet"), noUnmute, true},
        {"global mute ending in 61 s", [&] { settings->setMuteSchedule(mutes(61)); },
         QStringLiteral("Nicht eingerichtet"), QStringLiteral("Stummschaltung aufheben (noch 2 Min.)"), true},
        {"one camera muted", [&] { settings->setMuteSchedule(mutes(std::nullopt, 300)); },
         QStringLiteral("Nicht eingerichtet"), QStringLiteral("Stummschaltung aufheben (1 Kamera)"), true},
        {"no camera entries",
         [&] {
             settings->setMuteSchedule({});
             settings->setMappings({});
         },
         QStringLiteral("Nicht eingerichtet"), noUnmute, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        menu.showStatus();
        // Stands in for opening the menu without putting a window on the screen. It brings the
        // unmute and cameras entries up to date; 61 s are rounded up to 2 minutes.
        emit menu.aboutToShow();
        EXPECT_EQ(menu.statusEntry()->text(), c.status);
        EXPECT_FALSE(menu.statusEntry()->isEnabled());
        EXPECT_EQ(menu.unmuteEntry()->isVisible(), c.unmute.has_value());
        if (c.unmute) {
            EXPECT_EQ(menu.unmuteEntry()->text(), *c.unmute);
            EXPECT_TRUE(menu.unmuteEntry()->isEnabled());
        }
        EXPECT_EQ(menu.camerasEntry()->isVisible(), c.cameras);
    }
}

TEST_F(StatusMenuTest, CamerasAreListedInOrderAndOnlyPlayableOnesAreEnabled)
{
    // Stays empty until the signal arrives, so a trigger that opens nothing cannot pass for the
    // right camera.
    std::optional<QUuid> opened;
    QObject::connect(&menu, &StatusMenu::openCameraRequested, [&](const QUuid& id) { opened = id; });
    emit menu.aboutToShow();
    const QList<QAction*> cameras = menu.camerasMenu()->actions();
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_EQ(entry(cameras[0]), (Entry{QStringLiteral("Haustür"), true, true}));
    EXPECT_EQ(entry(cameras[1]), (Entry{QStringLiteral("Kamera"), true, false}))
        << "no stream address, no console camera";
    cameras[0]->trigger();
    EXPECT_EQ(opened, door.entryId);
    // Opening again lists them afresh, not twice.
    emit menu.aboutToShow();
    EXPECT_EQ(menu.camerasMenu()->actions().size(), 2);
}

TEST_F(StatusMenuTest, OpeningTheMenuChecksForUpdatesAndUnmuteClearsEveryMute)
{
    controller.start();
    timers.advance(0);
    const int before = updateChecks;
    emit menu.aboutToShow();
    // Gives a check that opening the menu has put on the timers the chance to run; no time passes,
    // so the half-hour check cannot add to the count.
    timers.advance(0);
    EXPECT_EQ(updateChecks, before + 1);

    settings->setMuteSchedule(mutes(600, 300));
    emit menu.aboutToShow();
    ASSERT_TRUE(menu.unmuteEntry()->isVisible());
    // Triggers the entry itself and not clearMute(), so the link from menu to controller is
    // tested. The schedule held a global and a camera mute, and both must go.
    menu.unmuteEntry()->trigger();
    EXPECT_EQ(settings->muteSchedule(), MuteSchedule());
    EXPECT_FALSE(controller.muteExpiryDue());

    // Visible but not enabled: the two flags differ, so the check below notices if one is applied
    // in place of the other.
    UpdateMenuEntries update;
    update.versionTitle = QStringLiteral("Version: 3.1.1 (neu: 3.2.0)");
    update.updateTitle = QStringLiteral("Auf neue Version aktualisieren");
    update.updateVisible = true;
    update.updateEnabled = false;
    menu.applyUpdateEntries(update);
    EXPECT_EQ(entry(menu.versionEntry()), (Entry{update.versionTitle, true, false}));
    EXPECT_EQ(entry(menu.updateEntry()), (Entry{update.updateTitle, true, false}));
}

} // namespace
