#include "CamerasTabHarness.h"
#include "GeneralTabHarness.h"
#include "ScreenGrab.h"
#include "WidgetTestApp.h"

#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Kit/ThemeResolver.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"

#include "AppCore/Tokens.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

QColor token(const ThemeColor& colour, bool dark)
{
    return ThemeResolver::toQColor(colour.resolved(dark));
}

// The settings window on "Kameras" with a doorbell from the console and a
// webhook-only camera, built through the window's page factory.
class CamerasScreenTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ensureWidgetApplication();
        h.configureConsole(QStringLiteral("192.168.1.1"));
        cameras = {testCamera(QStringLiteral("door"), QStringLiteral("Haustür"),
                              {TriggerKind::ring, TriggerKind::person, TriggerKind::vehicle},
                              QStringLiteral("G4 Doorbell Pro"), true)};
        WebhookMapping door;
        door.label = QStringLiteral("Haustür");
        door.protectCameraId = QStringLiteral("door");
        door.triggers = {TriggerKind::ring, TriggerKind::person};
        door.webhookTriggerEnabled = false;
        WebhookMapping garden;
        garden.label = QStringLiteral("Garten");
        garden.webhookId = QStringLiteral("garten-tor");
        h.settings->setMappings({door, garden});

        controller = std::make_unique<SettingsWindowController>(
            SettingsPages::factory(h.environment(), &alerts, [this] {
                CameraPageServices services;
                services.hotkeyAccess = [] { return true; };
                services.visibleScreenSize = [] { return Size{1920, 1050}; };
                return CamerasTab::Environment{
                    {*h.settings, controller->navigation(), {[this] { return cameras; }, {}, {}},
                     h.store.clock.function(), {}},
                    services};
            }));
    }

    GeneralTabHarness h;
    QList<ProtectCamera> cameras;
    AlertScript alerts;
    std::unique_ptr<SettingsWindowController> controller;
};

} // namespace

TEST_P(CamerasScreenTest, CamerasTabWithTwoCameras)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    controller->present(SettingsTab::cameras);
    SettingsWindow& window = *controller->window();
    ThemeResolver::setAppearance(&window, dark);
    auto* page = qobject_cast<CamerasTab*>(window.page());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 2);
    EXPECT_TRUE(page->rows()[0]->isSelectedRow());
    QCoreApplication::processEvents();

    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, dark ? QStringLiteral("cameras-dark") : QStringLiteral("cameras-light"));
    const QPoint sidebar = page->mapTo(&window, QPoint(0, 0));
    const QRect side(sidebar.x(), sidebar.y() + 90, 206, page->height() - 140);
    // The sidebar's own colour, with the selected row in the accent.
    EXPECT_GT(ScreenGrab::shareNear(shot, side, token(Tokens::side, dark)), 0.6);
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(sidebar.x(), sidebar.y(), 206, 60), token(Tokens::accent, dark), 6),
              0.2);
    // The detail page: cards, texts and switches.
    const QRect detail(sidebar.x() + 220, sidebar.y() + 10, page->width() - 240, page->height() - 20);
    EXPECT_GT(ScreenGrab::distinctColours(shot, detail), 30);
}

INSTANTIATE_TEST_SUITE_P(Appearance, CamerasScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });
