#include "GeneralTabHarness.h"
#include "ScreenGrab.h"
#include "WidgetTestApp.h"

#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Appearance/PopupLayoutPreview.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"

#include "AppCore/AppearanceMode.h"
#include "Views/Common/ApplicationAppearance.h"
#include "Views/Common/Tokens.h"

#include <QScopeGuard>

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

class LayoutCardScreenTest : public ::testing::TestWithParam<bool> { };

// Each layout card is one button: its title is written in the text colour
// and its description in the muted grey, not in the button text colour a
// label inside a button would take.
TEST_P(LayoutCardScreenTest, CardsWriteTitleAndDescriptionInTheirOwnColours)
{
    ensureWidgetApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    // The application's palette, as the running program sets it.
    ApplicationAppearance::apply(dark ? AppearanceMode::dark : AppearanceMode::light);
    const auto restore = qScopeGuard([] { ApplicationAppearance::apply(AppearanceMode::system); });
    GeneralTabHarness h;
    ScriptedSettingsDialogs dialogs;
    SettingsWindowController controller(SettingsPages::factory(h.environment(), h.menus, &dialogs));
    controller.present(SettingsTab::appearance);
    SettingsWindow& window = *controller.window();
    ThemeResolver::setAppearance(&window, dark);
    auto* tab = window.findChild<AppearanceTab*>();
    ASSERT_NE(tab, nullptr);
    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, dark ? QStringLiteral("appearance-cards-dark") : QStringLiteral("appearance-cards-light"));

    const auto colour = [dark](const ThemeColor& token) { return ThemeResolver::toQColor(token.resolved(dark)); };
    ASSERT_EQ(tab->parts().layoutCards.size(), 2);
    for (PopupLayoutOption* card : tab->parts().layoutCards) {
        const QList<KitLabel*> texts = card->findChildren<KitLabel*>();
        ASSERT_EQ(texts.size(), 2);
        for (const KitLabel* text : texts) {
            SCOPED_TRACE(text->text().toStdString());
            const bool description = text->text() == PopupLayoutOption::description(card->mode());
            const ScreenGrab::Ink ink = ScreenGrab::ink(shot, QRect(text->mapTo(&window, QPoint(0, 0)), text->size()));
            EXPECT_GT(ink.pixels, 10);
            const QColor wanted = colour(description ? Tokens::muted : Tokens::fg);
            EXPECT_TRUE(ScreenGrab::nearColour(ink.colour, wanted, 8))
                << ink.colour.name().toStdString() << " instead of " << wanted.name().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Appearance, LayoutCardScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });

} // namespace
