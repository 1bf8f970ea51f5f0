/*
 * Checks the Appearance page against a real settings store, in both directions: stored values must
 * reach the controls, and using the controls must change the store. The first test covers the
 * value texts alone. The others build the page in makePage(), reach its controls through parts(),
 * and change either the store or a control while the page is open. Most expectations follow the
 * change directly, so the page has to update without an event loop turn; the card ring is animated
 * and is waited for.
 */
#include "Support/ScriptedMenuRunner.h"
#include "Support/SettingsStoreHarness.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Views/Kit/CardDivider.h"
#include "Views/Kit/CardToggleRow.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/PopUpField.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/TokenSwitch.h"
#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/Appearance/AppearanceTexts.h"
#include "Views/Settings/Appearance/PopupLayoutOption.h"
#include "Views/Settings/Appearance/PopupLayoutPreview.h"
#include "Views/Settings/Appearance/SliderRow.h"

#include "Views/Common/Tokens.h"

#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AppearanceTextsTest, ValueTextsCutTowardZero)
{
    struct Case {
        QString (*text)(double);
        double value;
        const char* expected;
    };
    // Fractions are cut, not rounded: 16.7 gives 16, and -0.5 gives a plain 0 without a minus
    // sign. The word for off is chosen before cutting, so a volume of 0.4 reads "0 %" and not
    // "Aus", while a negative auto-close time does read "Aus". 1e20 is beyond a 64-bit integer, so
    // the text cannot come from an integer cast; it must also appear without exponent or digit
    // grouping.
    const Case cases[] = {
        {&AppearanceTexts::volume, 0, "Aus"},
        {&AppearanceTexts::volume, 5, "5 %"},
        {&AppearanceTexts::volume, 100, "100 %"},
        {&AppearanceTexts::volume, 0.4, "0 %"},
        {&AppearanceTexts::autoClose, 0, "Aus"},
        {&AppearanceTexts::autoClose, 30, "30 s"},
        {&AppearanceTexts::autoClose, -5, "Aus"},
        {&AppearanceTexts::edgeMargin, 0, "0 px"},
        {&AppearanceTexts::edgeMargin, 16.7, "16 px"},
        {&AppearanceTexts::edgeMargin, -0.5, "0 px"},
        {&AppearanceTexts::edgeMargin, 1e20, "100000000000000000000 px"},
        {&AppearanceTexts::edgeMargin, 1234567, "1234567 px"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text(c.value), QString::fromUtf8(c.expected)) << c.value;
    }
}

class AppearanceTabTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    // The page is shown because isVisible() is false for children of a hidden window, and previews
    // animate while visible. The caller owns the page; as a local of the test it goes before the
    // store and menus it uses.
    std::unique_ptr<AppearanceTab> makePage()
    {
        auto page = std::make_unique<AppearanceTab>(*settings, menus, start);
        page->resize(760, 700);
        page->show();
        return page;
    }

    // Made before the settings, which are built from it.
    StoreHarness store;
    std::unique_ptr<SettingsStore> settings = store.make();
    ScriptedMenuRunner menus;
    // A fixed instant handed to the page as the previews' start, so a test clock can be given as
    // an offset from it.
    QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
};

TEST_F(AppearanceTabTest, VolumeRowOnlyInMiniatureLayout)
{
    settings->setPopupLayoutMode(PopupLayoutMode::full);
    auto page = makePage();
    const auto& parts = page->parts();
    ASSERT_EQ(parts.layoutCards.size(), 2);
    EXPECT_EQ(parts.layoutCards[0]->mode(), PopupLayoutMode::miniature);
    EXPECT_EQ(parts.layoutCards[1]->mode(), PopupLayoutMode::full);
    EXPECT_FALSE(parts.volumeRow->isVisible());
    EXPECT_FALSE(parts.volumeDivider->isVisible());

    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    EXPECT_TRUE(parts.volumeRow->isVisible());
    EXPECT_TRUE(parts.volumeDivider->isVisible());
    EXPECT_EQ(parts.volumeRow->titleLabel()->text(), QStringLiteral("Lautstärke der Miniatur"));
}

TEST_F(AppearanceTabTest, SlidersShowAndWriteTheStoredValues)
{
    settings->setMiniatureVolume(0);
    // The label cuts this to 16 while the store must keep 16.7, which shows that filling the
    // slider does not write back its coarser position.
    settings->setEdgeMargin(16.7);
    settings->setAutoCloseTimeout(30);
    auto page = makePage();
    const auto& parts = page->parts();
    EXPECT_EQ(parts.volumeRow->valueLabel()->text(), QStringLiteral("Aus"));
    EXPECT_EQ(parts.edgeMargin->valueLabel()->text(), QStringLiteral("16 px"));
    EXPECT_EQ(parts.autoClose->valueLabel()->text(), QStringLiteral("30 s"));
    // Showing a value never writes it back.
    EXPECT_DOUBLE_EQ(settings->edgeMargin(), 16.7);

    // The volume slider moves in steps of 5 up to 100; each step is stored.
    QSlider* volume = parts.volumeRow->slider();
    // The slider counts steps, not percent: 100 / 5 = 20. One step up from 0 therefore stores 5.
    EXPECT_EQ(volume->maximum(), 20);
    volume->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(settings->miniatureVolume(), 5);
    EXPECT_EQ(parts.volumeRow->valueLabel()->text(), QStringLiteral("5 %"));
    volume->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_DOUBLE_EQ(settings->miniatureVolume(), 100);
    EXPECT_EQ(parts.volumeRow->valueLabel()->text(), QStringLiteral("100 %"));

    QSlider* margin = parts.edgeMargin->slider();
    EXPECT_EQ(margin->maximum(), 120);
    margin->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_DOUBLE_EQ(settings->edgeMargin(), 0);
    // A margin of zero is a real value and reads "0 px", unlike volume and auto-close, where zero
    // means off.
    EXPECT_EQ(parts.edgeMargin->valueLabel()->text(), QStringLiteral("0 px"));

    QSlider* close = parts.autoClose->slider();
    EXPECT_EQ(close->maximum(), 60);
    // One step adds 5 to the stored 30.
    close->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(settings->autoCloseTimeout(), 35);

    // A change made elsewhere shows at once.
    settings->setAutoCloseTimeout(0);
    EXPECT_EQ(parts.autoClose->valueLabel()->text(), QStringLiteral("Aus"));
    EXPECT_EQ(close->value(), 0);
}

TEST_F(AppearanceTabTest, LeftPositionMirrorsBothPreviews)
{
    settings->setDefaultPosition(PopupPosition::right);
    auto page = makePage();
    const auto& parts = page->parts();
    EXPECT_EQ(parts.position->currentTitle(), QStringLiteral("Rechts"));
    for (PopupLayoutOption* card : parts.layoutCards) {
        EXPECT_FALSE(card->preview()->isMirrored());
    }
    settings->setDefaultPosition(PopupPosition::left);
    EXPECT_EQ(parts.position->currentTitle(), QStringLiteral("Links"));
    for (PopupLayoutOption* card : parts.layoutCards) {
        EXPECT_TRUE(card->preview()->isMirrored());
    }
}

TEST_F(AppearanceTabTest, ChoiceControlsWriteTheStore)
{
    auto page = makePage();
    const auto& parts = page->parts();
    EXPECT_EQ(parts.screen->currentTitle(), QStringLiteral("Hauptbildschirm"));
    // Changed through the store, so the field is tested as a follower of the setting; the
    // appearance control below is tested the other way round.
    settings->setScreenTarget(ScreenTarget::mouse);
    EXPECT_EQ(parts.screen->currentTitle(), QStringLiteral("Bildschirm mit Maus"));
    EXPECT_EQ(parts.screen->selectedIndex(), 1);

    EXPECT_EQ(parts.appearance->selectedIndex(), 0);
    parts.appearance->choose(2);
    EXPECT_EQ(settings->appearance(), AppearanceMode::dark);

    EXPECT_FALSE(parts.showAllCameras->toggle()->isOn());
    parts.showAllCameras->toggle()->click();
    EXPECT_TRUE(settings->showAllActiveCameras());
    EXPECT_EQ(parts.showAllCameras->titleLabel()->text(), QStringLiteral("Alle aktiven Kameras zeigen"));
}

TEST_F(AppearanceTabTest, ClickingACardSelectsItWithAnimatedRing)
{
    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    auto page = makePage();
    PopupLayoutOption* miniature = page->parts().layoutCards[0];
    PopupLayoutOption* full = page->parts().layoutCards[1];
    // The selected card has the wide ring and radio (2.5 and 4.5), the other the thin ones (1.0
    // and 1.5); the click below must swap them.
    EXPECT_DOUBLE_EQ(miniature->ringWidth(), 2.5);
    EXPECT_DOUBLE_EQ(miniature->radioWidth(), 4.5);
    EXPECT_DOUBLE_EQ(full->ringWidth(), 1.0);
    EXPECT_DOUBLE_EQ(full->radioWidth(), 1.5);
    EXPECT_EQ(full->accessibleName(), QStringLiteral("Popup-Layout Voll"));
    EXPECT_EQ(full->accessibleDescription(), QStringLiteral("Popups öffnen sofort in ihrer vollen Größe."));

    // This click lands near the top edge and the later one near the bottom edge, so both ends of
    // the card must react.
    QTest::mouseClick(full, Qt::LeftButton, {}, QPoint(full->width() / 2, 20));
    EXPECT_EQ(settings->popupLayoutMode(), PopupLayoutMode::full);
    // The store changes with the click, but the ring is animated. Widths and colours are compared
    // after both fractions reach their end values, since they may lie in between until then.
    ASSERT_TRUE(TestEventLoop::waitUntil(
        [&] { return full->selectedFraction() == 1.0 && miniature->selectedFraction() == 0.0; }));
    EXPECT_DOUBLE_EQ(full->ringWidth(), 2.5);
    EXPECT_DOUBLE_EQ(full->radioWidth(), 4.5);
    EXPECT_EQ(full->ringColour(), ThemeResolver::color(Tokens::accent, full));
    EXPECT_EQ(miniature->ringColour(), ThemeResolver::color(Tokens::border, miniature));
    EXPECT_EQ(miniature->radioColour(), ThemeResolver::color(Tokens::chipBorder, miniature));
    EXPECT_DOUBLE_EQ(miniature->ringWidth(), 1.0);
    EXPECT_FALSE(page->parts().volumeRow->isVisible());

    // Choosing the chosen card keeps it.
    QTest::mouseClick(full, Qt::LeftButton, {}, QPoint(full->width() / 2, full->height() - 5));
    EXPECT_EQ(settings->popupLayoutMode(), PopupLayoutMode::full);
}

TEST_F(AppearanceTabTest, PreviewsRunInStepAndOnlyWhileVisible)
{
    auto page = makePage();
    PopupLayoutPreview* first = page->parts().layoutCards[0]->preview();
    PopupLayoutPreview* second = page->parts().layoutCards[1]->preview();
    // 2450 ms after the start gives 0.35, which fits a cycle of seven seconds (2450 / 7000). Both
    // previews count from the same start, so equal clocks must give equal progress.
    const auto clock = [this] { return start.addMSecs(2450); };
    first->setClock(clock);
    second->setClock(clock);
    EXPECT_DOUBLE_EQ(first->currentProgress(), 0.35);
    EXPECT_DOUBLE_EQ(second->currentProgress(), 0.35);
    EXPECT_TRUE(first->isAnimating());

    // A clock set back before the start.
    first->setClock([this] { return start.addSecs(-60); });
    // A negative elapsed time is held at the first frame and gives no negative progress.
    EXPECT_DOUBLE_EQ(first->currentProgress(), 0.0);

    // Reduced motion: a still frame that does not follow the clock.
    first->setReduceMotion(true);
    EXPECT_FALSE(first->isAnimating());
    EXPECT_DOUBLE_EQ(first->currentProgress(), 0.55);
    // Running normally, three seconds would give about 0.43 (3000 / 7000); the still frame stays
    // at 0.55.
    first->setClock([this] { return start.addSecs(3); });
    EXPECT_DOUBLE_EQ(first->currentProgress(), 0.55);

    page->hide();
    // Checked on the second preview, because the first is already still from reduced motion and
    // would prove nothing.
    EXPECT_FALSE(second->isAnimating());
    page->show();
    EXPECT_TRUE(second->isAnimating());
}

} // namespace
