#include "GeneralTabHarness.h"
#include "WheelTurn.h"
#include "WidgetTestApp.h"

#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/SliderRow.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"

#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The appearance page in the real settings window, with stored values the
// wheel must leave alone.
class WheelScrollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureWidgetApplication();
        h.settings->setAutoCloseTimeout(30);
        h.settings->setEdgeMargin(16);
        h.settings->setDefaultPosition(PopupPosition::right);
        controller.present(SettingsTab::appearance);
        window = controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        tab = window->findChild<AppearanceTab*>();
        ASSERT_NE(tab, nullptr);
    }

    struct Stored {
        double autoClose;
        double edgeMargin;
        PopupPosition position;
        ScreenTarget screen;
        AppearanceMode appearance;
        bool operator==(const Stored&) const = default;
    };
    Stored stored() const
    {
        const SettingsStore& s = *h.settings;
        return {s.autoCloseTimeout(), s.edgeMargin(), s.defaultPosition(), s.screenTarget(), s.appearance()};
    }

    GeneralTabHarness h;
    ScriptedSettingsDialogs dialogs;
    SettingsWindowController controller{SettingsPages::factory(h.environment(), h.menus, &dialogs)};
    SettingsWindow* window = nullptr;
    AppearanceTab* tab = nullptr;
};

TEST_F(WheelScrollTest, WheelOverAnUnfocusedControlScrollsThePageAndChangesNothing)
{
    const AppearanceTab::Parts& parts = tab->parts();
    const QList<std::pair<const char*, QWidget*>> controls{
        {"Automatisch schließen", parts.autoClose->slider()},
        {"Randabstand", parts.edgeMargin->slider()},
        {"Popup-Position", parts.position},
        {"Bildschirm", parts.screen},
        {"Farbschema", parts.appearance},
    };
    QScrollBar* bar = tab->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page must be taller than the window";
    const Stored before = stored();
    for (const auto& [name, control] : controls) {
        tab->ensureWidgetVisible(control, 0, 0);
        const int from = bar->value();
        // Towards the end that still has room.
        const int angle = from < bar->maximum() ? -120 : 120;
        QWidget* hit = WheelTurn::over(*control, angle);
        ASSERT_TRUE(hit == control || control->isAncestorOf(hit)) << name;
        EXPECT_NE(bar->value(), from) << name << ": the page did not scroll";
        EXPECT_FALSE(control->hasFocus()) << name;
        EXPECT_TRUE(stored() == before) << name << ": the wheel changed a setting";
    }
}

TEST_F(WheelScrollTest, AFocusedSliderTakesTheWheel)
{
    QSlider* slider = tab->parts().autoClose->slider();
    tab->ensureWidgetVisible(slider, 0, 0);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    slider->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(slider->hasFocus());
    const int from = tab->verticalScrollBar()->value();
    WheelTurn::over(*slider, 120);
    EXPECT_EQ(h.settings->autoCloseTimeout(), 35);
    EXPECT_EQ(tab->verticalScrollBar()->value(), from);
}

} // namespace
