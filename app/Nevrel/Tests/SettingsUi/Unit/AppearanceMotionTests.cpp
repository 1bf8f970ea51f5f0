/*
 * Builds the settings window with a reduce-motion callback, checks that the Appearance page's
 * previews stand still while it returns true, then has the page rebuilt and checks that they run.
 */
#include "GeneralTabHarness.h"
#include "WidgetTestApp.h"

#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Appearance/PopupLayoutPreview.h"
#include "Views/Settings/SettingsNavigation.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The desktop's animation switch as the settings window's pages see it.
TEST(AppearanceMotionTest, TheDesktopsWishForLessMotionStillsThePreviews)
{
    ensureWidgetApplication();
    GeneralTabHarness h;
    ScriptedSettingsDialogs dialogs;
    // The factory's callback refers to this variable, so it is declared before the controller and
    // outlives it.
    bool reduce = true;
    SettingsWindowController controller(SettingsPages::factory(h.environment(), h.menus, &dialogs, {}, std::nullopt,
                                                               std::nullopt, [&reduce] { return reduce; }));
    controller.present(SettingsTab::appearance);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));

    // Looks the page up again on every call, because pointers into the first Appearance page would
    // dangle once it is replaced.
    auto previews = [&] {
        QList<PopupLayoutPreview*> found;
        for (PopupLayoutOption* card : controller.window()->findChild<AppearanceTab*>()->parts().layoutCards) {
            found.append(card->preview());
        }
        return found;
    };
    ASSERT_EQ(previews().size(), 2);
    for (PopupLayoutPreview* preview : previews()) {
        EXPECT_FALSE(preview->isAnimating());
        const double still = preview->mode() == PopupLayoutMode::miniature ? 0.55 : 0.5;
        EXPECT_DOUBLE_EQ(preview->currentProgress(), still);
    }

    // Animations back on: the page built next runs its previews.
    reduce = false;
    controller.present(SettingsTab::general);
    // Delivers pending deleteLater() calls now, so findChild() cannot return an old page still
    // waiting for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    controller.present(SettingsTab::appearance);
    for (PopupLayoutPreview* preview : previews()) {
        EXPECT_TRUE(preview->isAnimating());
    }
}

} // namespace
