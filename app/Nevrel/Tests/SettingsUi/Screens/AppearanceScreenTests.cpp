#include "GeneralTabHarness.h"
#include "ScreenGrab.h"
#include "WidgetTestApp.h"

#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Appearance/PopupLayoutPreview.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"

#include "Views/Common/Tokens.h"

#include <gtest/gtest.h>

namespace {

// The appearance tab in the real settings window, on screen.
TEST(AppearanceScreenTest, TabShowsBothAnimatedPreviewsInTheWindow)
{
    ensureWidgetApplication();
    GeneralTabHarness h;
    ScriptedSettingsDialogs dialogs;
    h.settings->setDefaultPosition(PopupPosition::left);
    SettingsWindowController controller(SettingsPages::factory(h.environment(), h.menus, &dialogs));
    controller.present(SettingsTab::appearance);
    SettingsWindow& window = *controller.window();
    ThemeResolver::setAppearance(&window, false);

    auto* tab = window.findChild<AppearanceTab*>();
    ASSERT_NE(tab, nullptr);
    const QImage shot = ScreenGrab::grab(window, 400);
    ScreenGrab::save(shot, QStringLiteral("appearance-tab-light"));

    for (PopupLayoutOption* card : tab->parts().layoutCards) {
        PopupLayoutPreview* preview = card->preview();
        EXPECT_TRUE(preview->isAnimating());
        EXPECT_TRUE(preview->isMirrored());
        const QRect area = preview->sceneRect().toAlignedRect().translated(preview->mapTo(&window, QPoint(0, 0)));
        // A painted desktop: many colours, mostly the wallpaper's blue.
        EXPECT_GT(ScreenGrab::distinctColours(shot, area), 40);
        EXPECT_GT(ScreenGrab::shareNear(shot, area, QColor(48, 76, 164), 24), 0.2);
    }
}

} // namespace
