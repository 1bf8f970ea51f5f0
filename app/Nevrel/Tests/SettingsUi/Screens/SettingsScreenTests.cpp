/*
 * Checks the general page of the settings window by its painted colours, in light and in dark. The
 * fixture sets a console, an error text, two connection states and a webhook camera before it
 * creates the controller. Tests open the page through present(), grab the window and measure fixed
 * areas of the picture against theme tokens. One test looks at the page as it opens, the other
 * unfolds the advanced part and scrolls to its end.
 */
#include "GeneralTabHarness.h"
#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Views/Kit/DisclosureButton.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/GeneralTab.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"

#include "Views/Common/Tokens.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QColor token(const ThemeColor& colour, bool dark)
{
    return ThemeResolver::toQColor(colour.resolved(dark));
}

// The general tab of a configured console whose certificate changed, with
// webhook cameras and the relay details filled in.
class SettingsScreenTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ensureWidgetApplication();
        h.configureConsole(QStringLiteral("192.168.1.1"));
        h.settings->setProtectConsoleName(QStringLiteral("Heimkonsole Pro"));
        // Uses the model's own constant, so the fixture follows when the wording changes.
        h.console.error = GeneralTabModel::certificateChangedText;
        h.events.setStatus(ConnectionStatus::connecting);
        h.relay.setStatus(ConnectionStatus::connected);
        h.setRelayDetails();
        h.addWebhookCamera();
        controller =
            std::make_unique<SettingsWindowController>(SettingsPages::factory(h.environment(), h.menus, &dialogs));
    }

    // The window is fetched after the controller has presented the tab, and the appearance is set
    // on that window, so callers get it ready to grab.
    SettingsWindow& present()
    {
        controller->present(SettingsTab::general);
        SettingsWindow& window = *controller->window();
        ThemeResolver::setAppearance(&window, GetParam());
        return window;
    }

    GeneralTabHarness h;
    ScriptedSettingsDialogs dialogs;
    // Destroyed before the harness and the dialogs, which its page factory refers to, because
    // members go in reverse order of declaration.
    std::unique_ptr<SettingsWindowController> controller;
};

} // namespace

TEST_P(SettingsScreenTest, GeneralTabIsPaintedInTheTokensOfItsAppearance)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    SettingsWindow& window = present();
    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, dark ? QStringLiteral("general-dark") : QStringLiteral("general-light"));
    // The rectangles below are fixed numbers in a picture of 760 by 540. With another size they
    // would measure the wrong places, so the test stops here.
    ASSERT_EQ(shot.size(), QSize(760, 540));

    // The header behind the tab bar, left of the tabs.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(0, 0, 60, 50), token(Tokens::bar, dark)), 0.9);
    // The selected tab's field.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(0, 0, 760, 70), token(Tokens::tabOn, dark), 4), 0.03);
    // The page around the cards, and the cards themselves.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(0, 80, 30, 440), token(Tokens::win, dark)), 0.9);
    // Spans 40 to 720 across and 80 to 520 down, so 40 pixels at either side and 20 at the bottom
    // stay out. The cards need only a share of 0.3, as their contents and the gaps between them
    // take space too.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(40, 80, 680, 440), token(Tokens::group, dark)), 0.3);
    // Text, icons, dots and switches make a many-coloured page.
    EXPECT_GT(ScreenGrab::distinctColours(shot, QRect(40, 80, 680, 440)), 40);
}

TEST_P(SettingsScreenTest, AdvancedSectionsShowTheRelayDetails)
{
    const bool dark = GetParam();
    SettingsWindow& window = present();
    auto* page = qobject_cast<GeneralTab*>(window.page());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->parts().advancedButton, Qt::LeftButton);
    // Unfolding posts layout requests. They have to be handled before the scroll bar is read, or
    // its maximum would still belong to the folded page and the grab would miss the end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, dark ? QStringLiteral("general-advanced-dark") : QStringLiteral("general-advanced-light"));
    // Measured after scrolling, so the same rectangle now covers the lower end of the page.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(40, 80, 680, 440), token(Tokens::group, dark)), 0.3);
    EXPECT_GT(ScreenGrab::distinctColours(shot, QRect(40, 80, 680, 440)), 40);
    // The token never shows in full until revealed.
    EXPECT_FALSE(page->parts().bearerToken->accessibleDescription().contains(QStringLiteral("abcdefgh")));
}

// The value reaches the tests through GetParam(); present() reads it too, so window and expected
// colours agree.
INSTANTIATE_TEST_SUITE_P(Appearance, SettingsScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });
