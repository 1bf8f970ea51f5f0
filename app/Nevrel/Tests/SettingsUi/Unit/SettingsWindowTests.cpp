#include "ScreenGrab.h"
#include "WidgetTestApp.h"

#include "Views/Settings/SettingsNavigation.h"
#include "Views/Settings/SettingsTabBar.h"
#include "Views/Settings/SettingsTabButton.h"
#include "Views/Settings/SettingsWindowController.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Pages that say which tab they belong to and count how often each is built.
struct CountingPages {
    QMap<SettingsTab, int> built;

    SettingsWindow::PageFactory factory()
    {
        return [this](SettingsTab tab) {
            ++built[tab];
            auto* page = new QWidget;
            page->setObjectName(SettingsTabs::label(tab));
            return page;
        };
    }
};

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    CountingPages pages;
    SettingsWindowController controller{pages.factory()};
};

} // namespace

TEST(SettingsTabs, LabelsTitlesAndRawValues)
{
    const QStringList labels{QStringLiteral("Allgemein"), QStringLiteral("Erscheinungsbild"), QStringLiteral("Kameras"),
                             QStringLiteral("Ton"), QStringLiteral("Unterwegs")};
    for (int raw = 0; raw < 5; ++raw) {
        const auto tab = SettingsTabs::fromRawValue(raw);
        ASSERT_TRUE(tab);
        EXPECT_EQ(SettingsTabs::rawValue(*tab), raw);
        EXPECT_EQ(SettingsTabs::label(*tab), labels[raw]);
        EXPECT_EQ(SettingsTabs::title(*tab), raw == 3 ? QStringLiteral("Ton & Sprechen") : labels[raw]);
    }
    EXPECT_EQ(SettingsTabs::fromRawValue(5), std::nullopt);
    EXPECT_EQ(SettingsTabs::fromRawValue(-1), std::nullopt);
}

TEST_F(SettingsWindowTest, FirstPresentOpensTheGeneralTab)
{
    EXPECT_EQ(controller.window(), nullptr);
    controller.present();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Allgemein"));
    EXPECT_EQ(controller.window()->size(), QSize(760, 540));
    EXPECT_EQ(controller.window()->page()->objectName(), QStringLiteral("Allgemein"));
    EXPECT_TRUE(controller.window()->tabBar()->button(SettingsTab::general)->isSelected());
}

TEST_F(SettingsWindowTest, SoundTabTitleIsLongerThanItsLabel)
{
    controller.present(SettingsTab::sound);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Ton & Sprechen"));
    SettingsTabButton* sound = controller.window()->tabBar()->button(SettingsTab::sound);
    EXPECT_TRUE(sound->isSelected());
    EXPECT_EQ(sound->text(), QStringLiteral("Ton"));
    EXPECT_FALSE(controller.window()->tabBar()->button(SettingsTab::general)->isSelected());
}

TEST_F(SettingsWindowTest, ClosingOnlyHidesAndTheSameWindowComesBackOnItsLastTab)
{
    controller.present(SettingsTab::appearance);
    SettingsWindow* first = controller.window();
    first->move(120, 80);
    const QPoint position = first->pos();
    first->close();
    EXPECT_FALSE(first->isVisible());

    controller.present();
    EXPECT_EQ(controller.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), position);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Erscheinungsbild"));
    EXPECT_EQ(pages.built[SettingsTab::appearance], 1);

    first->close();
    controller.present(SettingsTab::remote);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Unterwegs"));
}

TEST_F(SettingsWindowTest, OpeningOneCameraSelectsItOnTheCamerasTab)
{
    controller.present(SettingsTab::general);
    const QUuid entry = QUuid::createUuid();
    controller.presentCamera(entry);
    EXPECT_EQ(controller.navigation().tab(), SettingsTab::cameras);
    EXPECT_EQ(controller.navigation().selectedEntry(), entry);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Kameras"));
}

TEST_F(SettingsWindowTest, TabClicksRebuildThePageButTheSelectedTabChangesNothing)
{
    controller.present();
    SettingsTabBar* bar = controller.window()->tabBar();
    QWidget* general = controller.window()->page();
    QTest::mouseClick(bar->button(SettingsTab::general), Qt::LeftButton);
    EXPECT_EQ(controller.window()->page(), general);
    EXPECT_EQ(pages.built[SettingsTab::general], 1);

    QTest::mouseClick(bar->button(SettingsTab::cameras), Qt::LeftButton);
    EXPECT_EQ(controller.navigation().tab(), SettingsTab::cameras);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Kameras"));
    EXPECT_EQ(controller.window()->page()->objectName(), QStringLiteral("Kameras"));

    // Back to the general tab: a fresh page.
    QTest::mouseClick(bar->button(SettingsTab::general), Qt::LeftButton);
    EXPECT_EQ(pages.built[SettingsTab::general], 2);

    // Presenting the tab already shown keeps its page.
    controller.present(SettingsTab::general);
    EXPECT_EQ(pages.built[SettingsTab::general], 2);
}
