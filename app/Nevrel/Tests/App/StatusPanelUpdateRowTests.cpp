// The status panel's update row in copies that install their own updates
// and in copies that a package manager keeps.
#include "Events/SessionTestKit.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeTimers.h"
#include "Support/IdleRelay.h"
#include "Support/ScriptedUpdateDialogs.h"
#include "UpdateServiceFixture.h"

#include "AppCore/DisplayText.h"
#include "Platform/QtDesktopWindow.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Shell/StatusPanelController.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Update/UpdatePrompter.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "ScreenGrab.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Puts the update service of the inherited fixture behind the real tray controller and panel
// window, and reads the row from the widgets. That covers the way from a finished check to the
// text and the enabled state a user sees.
class StatusPanelUpdateRowTest : public UpdateTesting::UpdateServiceTest {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    // Opens the panel after a check found version 9.9.9 and notes its
    // update row in `rows`.
    void openPanelAfterCheck(UpdateService& updates)
    {
        // The extra JSON field sets the version shown to 9.9.9, a text that the search through the
        // buttons below can recognise.
        publish(UpdatePackageKit::package(UpdateTesting::appId, 46, UpdateTesting::newId), 46, UpdateTesting::newId, {},
                {}, QJsonObject{{QStringLiteral("shortVersion"), QStringLiteral("9.9.9")}});
        UpdatePrompter prompter{updates, &dialogs, [] { return false; }, AppConfig::shortVersion()};
        StatusItemController status(*world.settings, timers,
                                    StatusItemController::Hooks{[] { return false; }, [] { return false; },
                                                                [&updates] { updates.checkForUpdates(); }});
        StatusPanelController panel(
            {*world.settings, world.log, relay, events, session, router, updates, prompter, status, timers});
        // The environment holds plain pointers to the locals above. The tray is declared after
        // them and so is destroyed first.
        TrayEnvironment env{*world.settings, prompter, {}};
        env.status = &status;
        env.panel = &panel;
        env.desktop = &desktop;
        TrayController tray(std::move(env));
        tray.start();
        // The check has to be finished before the panel opens, since the row is read right after
        // that, without waiting for a later change.
        EXPECT_TRUE(checkAndWait(updates));
        tray.togglePanel();
        EXPECT_TRUE(tray.panel() != nullptr && tray.panel()->isVisible());
        // "Version" is matched as well, so the package manager's line would be caught here if it
        // were ever drawn as a button. A button with both texts is still noted once.
        for (QPushButton* button : tray.panel()->findChildren<QPushButton*>()) {
            if (button->text().contains(QStringLiteral("9.9.9")) ||
                button->text().contains(QStringLiteral("Version"))) {
                rows.append({button->text(), button->isEnabled()});
            }
        }
        // A line with nothing to press is a text, not a button.
        if (const auto* line = tray.panel()->findChild<QLabel*>(QStringLiteral("updateLine")))
            rows.append({line->text(), false});
        // Stops the tray while the objects it points to are still alive.
        tray.stop();
    }

    // The defaulted comparison lets a test compare the whole list, so a surplus row fails it just
    // as a wrong text does.
    struct Row {
        QString title;
        bool enabled;
        bool operator==(const Row&) const = default;
    };
    QList<Row> rows;

    // The services below take references to this world and to one another, so the order of these
    // fields is the order in which they can be built. The session needs the router, and the event
    // service needs session, rules, wake monitor and tunnel.
    EventsWorld world;
    FakeTimers timers{world.harness.clock};
    FakeConnectionRouter router;
    SystemWakeMonitor wake;
    QtDesktopWindow desktop;
    TunnelController tunnel;
    ProtectSession session{ProtectSession::Environment{*world.settings, router, world.harness.clock.function()}};
    CameraActionRunner actions{router};
    EventRuleService rules{EventRuleService::Environment{*world.settings, world.log, world.sound, actions, timers}};
    ProtectEventService events{
        ProtectEventService::Environment{*world.settings, session, rules, router, wake, tunnel, timers}};
    WebSocketClient relay{idleRelay(), wake, timers};
    ScriptedUpdateDialogs dialogs;
};

TEST_F(StatusPanelUpdateRowTest, ACopyThatInstallsItsUpdatesOffersTheInstallation)
{
    // Without a path the fixture's service can install; the assertion guards this premise, for
    // otherwise the test would end up checking the other kind of row.
    auto updates = makeService();
    ASSERT_TRUE(updates->canInstall());
    openPanelAfterCheck(*updates);
    EXPECT_EQ(rows,
              QList<Row>({{DisplayText::updateButton(QStringLiteral("9.9.9"), AppConfig::shortVersion()), true}}));
}

// A package-managed copy cannot replace itself: the panel says what the
// menu says and offers no installation that could only fail.
TEST_F(StatusPanelUpdateRowTest, APackageManagedCopyShowsTheMenusLineInsteadOfAnInstallButton)
{
    // The path under /usr/bin is what makes the service treat this copy as one it may not replace.
    // The same release is then published as in the test above, so the difference in the row comes
    // from the path.
    auto updates = makeService(QStringLiteral("/usr/bin/nevrel"));
    ASSERT_FALSE(updates->canInstall());
    openPanelAfterCheck(*updates);
    // Not enabled here means that the text was found in the label named updateLine, not in a
    // greyed-out button with the same words.
    EXPECT_EQ(rows,
              QList<Row>({{QStringLiteral("Neue Version verfügbar – über die Paketverwaltung aktualisieren"), false}}));
}

} // namespace
