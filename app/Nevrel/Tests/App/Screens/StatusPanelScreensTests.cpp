#include "AppCore/Tokens.h"
#include "Views/Common/Theme.h"
#include "Views/Tray/StatusPanel.h"

#include "ScreenGrab.h"

#include <gtest/gtest.h>

TEST(StatusPanelScreens, ThePanelIsARoundedCardWithItsSections)
{
    ScreenGrab::ensureApplication();
    for (const bool dark : {false, true}) {
        StatusPanel panel;
        StatusPanelState state;
        state.dark = dark;
        state.chip = StatusPanelModel::chip(true, ConnectionStatus::connected, false, ConnectionStatus::disconnected, true);
        state.events = {{QStringLiteral("Klingeln"), QStringLiteral("Haustür"), QStringLiteral("vor 1 Min."), QImage(), QUuid::createUuid()},
                        {QStringLiteral("Person"), QStringLiteral("Einfahrt"), QStringLiteral("11:52"), QImage(), QUuid::createUuid()}};
        state.showMuteSection = true;
        state.mutes = {{QStringLiteral("Garten"), QStringLiteral("bis 13:10"), QUuid::createUuid()}};
        state.muteShortLabel = QStringLiteral("15 Min.");
        state.muteLongLabel = QStringLiteral("1 Std.");
        state.version = QStringLiteral("Version 3.1.1");
        panel.setState(state);
        panel.move(200, 100);
        const QImage shot = ScreenGrab::grab(panel);
        ScreenGrab::save(shot, dark ? QStringLiteral("status-panel-dark") : QStringLiteral("status-panel-light"));
        ASSERT_EQ(shot.width(), 338);
        // The card's body in the window colour, the chip in its green.
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(150, shot.height() / 2, 40, 20), Theme::color(Tokens::win, dark), 6), 0.6);
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(200, 10, 130, 30), Theme::color(Tokens::okBg, dark), 6), 0.1);
        // The striped thumbnails are drawn.
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(14, 40, 54, 80), Theme::color(Tokens::stripeA, false), 4), 0.1);
    }
}
