#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"
#include "Views/Help/HelpWindow.h"
#include "Views/Help/WhatsNewWindow.h"

#include "ScreenGrab.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

HelpView::Environment environment(bool dark)
{
    HelpView::Environment env;
    env.shortVersion = QStringLiteral("3.1.1");
    env.licenseNotices = [] { return QStringLiteral("Qt — LGPL-3.0\nFFmpeg — LGPL-2.1+"); };
    env.dark = dark;
    return env;
}

} // namespace

TEST(HelpScreens, TheHelpWindowIsPaintedInTheTokenColoursLightAndDark)
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    for (const bool dark : {false, true}) {
        HelpWindow window(environment(dark));
        window.present();
        const QImage shot = ScreenGrab::grab(window);
        ScreenGrab::save(shot, dark ? QStringLiteral("help-setup-dark") : QStringLiteral("help-setup-light"));
        ASSERT_FALSE(shot.isNull());
        // The sidebar in the side colour, the body in the window colour.
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(20, 300, 120, 150), Theme::color(Tokens::side, dark)), 0.8);
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(600, 400, 100, 100), Theme::color(Tokens::win, dark)), 0.8);
        // The header's title and the steps' text are drawn.
        EXPECT_GT(ScreenGrab::distinctColours(shot, QRect(200, 10, 400, 60)), 4);
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(200, 100, 60, 460), Theme::color(Tokens::accent, dark), 40), 0.02);
    }
}

TEST(HelpScreens, AnOpenHelpWindowFollowsTheAppearanceWhenItChanges)
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    const QPalette before = QApplication::palette();
    HelpWindow window(environment(false));
    window.present();
    for (const bool dark : {true, false}) {
        // As the appearance setting (or the desktop's scheme) changes it.
        QApplication::setPalette(Theme::tokenPalette(dark, QPalette()));
        const QImage shot = ScreenGrab::grab(window);
        ScreenGrab::save(shot, dark ? QStringLiteral("help-switched-dark") : QStringLiteral("help-switched-light"));
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(20, 300, 120, 150), Theme::color(Tokens::side, dark)), 0.8)
            << (dark ? "dark" : "light");
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(600, 400, 100, 100), Theme::color(Tokens::win, dark)), 0.8)
            << (dark ? "dark" : "light");
    }
    QApplication::setPalette(before);
}

TEST(HelpScreens, TheWhatsNewWindowListsItsEntries)
{
    ScreenGrab::ensureApplication();
    const WhatsNewInfo info{
        QStringLiteral("3.0.1"),
        QStringLiteral("3.1.1"),
        {{QStringLiteral("3.1.1"), {QStringLiteral("Popups öffnen sich nach dem Aufwachen wieder zuverlässig.")}},
         {QStringLiteral("3.1.0"), {QStringLiteral("Neue Stimmen für Ansagen.")}}}};
    WhatsNewWindow window(info, false);
    window.present();
    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, QStringLiteral("whats-new"));
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(300, 250, 100, 60), Theme::color(Tokens::win, false)), 0.8);
    // The accent button at the bottom right.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(400, 360, 140, 60), Theme::color(Tokens::accent, false), 20), 0.1);
}
