// The console reached on neither path: the person sees why where they look
// for the console's state, the status panel and the "Unterwegs" page.
#include "PointerScreens.h"
#include "RunningShell.h"
#include "ScreenInput.h"

#include "Services/Settings/SettingsStore.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"
#include "Views/Tunnel/TunnelSettingsView.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

const QString problemStart = QStringLiteral("Konsole weder direkt noch über den Tunnel erreichbar (");

// A stored tunnel whose WireGuard file the keyring does not hold: used, it
// cannot start.
TunnelRecord tunnelWithoutItsFile(TunnelMode mode)
{
    return TunnelRecord(mode, QStringLiteral("home.conf"),
                        TunnelConfigSummary{QStringLiteral("vpn.example.org:51820"),
                                            {QStringLiteral("10.8.0.2/32")},
                                            {QStringLiteral("192.168.1.0/24")},
                                            {},
                                            {}});
}

class RouteProblemScreens : public PointerScreens {
protected:
    QString windowManagerName() const
    {
        return underWindowManager() ? QStringLiteral("openbox") : QStringLiteral("bare");
    }
};

TEST_P(RouteProblemScreens, WhyTheConsoleIsReachedOnNeitherPathShowsInThePanelAndOnTheTunnelPage)
{
    RunningShell running([](SettingsStore& settings) {
        settings.setProtectHost(QStringLiteral("192.168.1.5"));
        EXPECT_TRUE(settings.setProtectAPIKey(QStringLiteral("schluessel")));
    });
    ConnectionRouter& router = running.context().router();
    running.context().tunnelStore().setRecord(tunnelWithoutItsFile(TunnelMode::always));
    router.settingsChanged(false);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return router.problem().has_value(); }, 20000))
        << "the tunnel without its file started";
    const QString problem = *router.problem();
    ASSERT_TRUE(problem.startsWith(problemStart)) << problem.toStdString();

    // The panel, opened as the tray icon opens it: the reason under its
    // header.
    TrayController& tray = *running.shell().tray();
    // A click right after the panel closed does not open it again: click
    // until it opens.
    const auto openPanel = [&] {
        return TestEventLoop::waitUntil([&] {
            if (tray.panel() == nullptr || !tray.panel()->isVisible())
                tray.togglePanel(false);
            return tray.panel() != nullptr && tray.panel()->isVisible();
        });
    };
    ASSERT_TRUE(openPanel());
    StatusPanel& panel = *tray.panel();
    const auto panelHint = [&]() -> QLabel* {
        auto* hint = panel.findChild<QLabel*>(QStringLiteral("connectionHint"));
        return hint != nullptr && hint->isVisible() ? hint : nullptr;
    };
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return panelHint() != nullptr; })) << "the panel names no reason";
    EXPECT_EQ(panelHint()->text(), problem);
    EXPECT_TRUE(inReach(*panelHint()));
    ScreenGrab::save(ScreenGrab::grab(panel), QStringLiteral("status-panel-route-problem-") + windowManagerName());
    panel.hide();

    // The "Unterwegs" tab, chosen with the pointer: the reason under the
    // tunnel's state.
    SettingsWindow* settings = ScreenInput::openSettings(running);
    ASSERT_NE(settings, nullptr);
    SettingsTabButton* remote = settings->tabBar()->button(SettingsTab::remote);
    ASSERT_NE(remote, nullptr);
    ScreenInput::click(input, *remote);
    TunnelSettingsView* page = nullptr;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        for (TunnelSettingsView* candidate : settings->findChildren<TunnelSettingsView*>()) {
            if (candidate->isVisible())
                page = candidate;
        }
        return page != nullptr;
    })) << "the tab shows no tunnel page";
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return page->routeProblem()->isVisible(); }))
        << "the tunnel page names no reason";
    EXPECT_EQ(page->routeProblem()->text(), problem);
    EXPECT_TRUE(inReach(*page->routeProblem()));
    ScreenGrab::save(ScreenGrab::grab(*settings), QStringLiteral("tunnel-page-route-problem-") + windowManagerName());

    // Once a path works again, the reason goes from the page and the panel.
    running.context().tunnelStore().setRecord(tunnelWithoutItsFile(TunnelMode::off));
    router.settingsChanged(false);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !router.problem(); }, 20000));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !page->routeProblem()->isVisible(); }));
    ASSERT_TRUE(openPanel());
    TestEventLoop::spin(300);
    EXPECT_EQ(panelHint() != nullptr ? panelHint()->text().indexOf(problemStart) : -1, -1);
    tray.panel()->hide();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, RouteProblemScreens, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });

} // namespace
