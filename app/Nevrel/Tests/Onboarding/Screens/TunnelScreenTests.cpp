#include "OnboardingFakes.h"
#include "TunnelFakes.h"

#include "Views/Kit/ThemeResolver.h"
#include "Views/Onboarding/OnboardingWindow.h"
#include "Views/Settings/SettingsNavigation.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Tunnel/OnboardingTunnelStep.h"
#include "Views/Tunnel/TunnelSettingsView.h"

#include "ScreenGrab.h"
#include "Support/ScriptedMenuRunner.h"
#include "TestEventLoop.h"
#include "Views/Common/Tokens.h"

#include <QApplication>
#include <QHash>

#include <gtest/gtest.h>

namespace {

QColor token(const ThemeColor& colour, bool dark)
{
    return ThemeResolver::toQColor(colour.resolved(dark));
}

WireGuardImport::Sources noSources()
{
    return {[] { return std::optional<QString>(); }, [] { return QString(); }};
}

// The "Unterwegs" tab of a real settings window, light and dark.
class TunnelScreenTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ScreenGrab::ensureApplication(); }

    QImage shoot(const QString& name)
    {
        SettingsWindow window(navigation, [this](SettingsTab tab) -> QWidget* {
            if (tab != SettingsTab::remote)
                return new QWidget;
            return new TunnelSettingsView({setup, noSources(), [] { return Date::now(); }}, menus);
        });
        navigation.setTab(SettingsTab::remote);
        ThemeResolver::setAppearance(&window, GetParam());
        window.show();
        auto* view = window.findChild<TunnelSettingsView*>();
        EXPECT_NE(view, nullptr);
        if (view && feedback)
            view->model().setFeedback(*feedback);
        const QImage shot = ScreenGrab::grab(window);
        ScreenGrab::save(shot, name + (GetParam() ? QStringLiteral("-dark") : QStringLiteral("-light")));
        if (view)
            orange = ThemeResolver::systemOrange(view);
        for (const QWidget* part : window.findChildren<QWidget*>()) {
            if (!part->objectName().isEmpty() && part->isVisible())
                areas.insert(part->objectName(), QRect(part->mapTo(&window, QPoint(0, 0)), part->size()));
        }
        return shot;
    }

    // The colour the glyphs in the named control's area are written in.
    QColor inkOf(const QImage& shot, const QString& name)
    {
        EXPECT_TRUE(areas.contains(name)) << name.toStdString();
        const ScreenGrab::Ink ink = ScreenGrab::ink(shot, areas.value(name));
        EXPECT_GT(ink.pixels, 4) << name.toStdString();
        return ink.colour;
    }

    SettingsNavigation navigation;
    FakeTunnelSetup setup;
    ScriptedMenuRunner menus;
    std::optional<ImportFeedback> feedback;
    // Where each named control lay in the last picture.
    QHash<QString, QRect> areas;
    // The desktop's orange in the page's appearance.
    QColor orange;
};

TEST_P(TunnelScreenTest, EmptyStateShowsTheDropZone)
{
    const bool dark = GetParam();
    const QImage shot = shoot(QStringLiteral("tunnel-settings-empty"));
    const QRect page(0, 80, shot.width(), shot.height() - 80);
    // The drop zone's fill and its dashed border.
    EXPECT_GT(ScreenGrab::shareNear(shot, page, token(Tokens::accSoft, dark), 4), 0.03);
    EXPECT_GT(ScreenGrab::shareNear(shot, page, token(Tokens::dropBorder, dark), 20), 0.001);
    // Its title and the guide link in the accent text colour.
    EXPECT_GT(ScreenGrab::shareNear(shot, page, token(Tokens::accText, dark), 40), 0.001);
    const QColor link = inkOf(shot, QStringLiteral("guide"));
    EXPECT_TRUE(ScreenGrab::nearColour(link, token(Tokens::accText, dark), 8)) << link.name().toStdString();
    EXPECT_LT(ScreenGrab::shareNear(shot, page, token(Tokens::accent, dark), 12), 0.002) << "no status badge";
}

TEST_P(TunnelScreenTest, ConfiguredPageShowsStatusDetailsFeedbackAndTestResult)
{
    const bool dark = GetParam();
    setup.stored = TunnelRecord(TunnelMode::automatic, QStringLiteral("gateway-client.conf"), fakeSummary());
    setup.outcome = TunnelTestOutcome::noHandshake(QStringLiteral("vpn.example.net:51820"));
    feedback = ImportFeedback::imported(QStringLiteral("vpn.example.net:51820"));
    const QImage shot = shoot(QStringLiteral("tunnel-settings-configured"));
    const QRect page(0, 80, shot.width(), shot.height() - 80);
    EXPECT_GT(ScreenGrab::shareNear(shot, page, token(Tokens::accSoft, dark), 4), 0.02) << "status card";
    EXPECT_GT(ScreenGrab::shareNear(shot, page, token(Tokens::accent, dark), 12), 0.002) << "shield badge";
    EXPECT_GT(ScreenGrab::shareNear(shot, page, token(Tokens::group, dark), 4), 0.05) << "details card";
    EXPECT_GT(ScreenGrab::shareNear(shot, page, token(Tokens::ok, dark), 40), 0.0003) << "green feedback line";
    EXPECT_GT(ScreenGrab::shareNear(shot, page, ThemeResolver::systemOrange(nullptr), 40), 0.0003)
        << "orange test result";
    EXPECT_GT(ScreenGrab::distinctColours(shot, page), 40);
    // Where the two lines are written: the import's line in green, the
    // failed test's in orange.
    const QColor imported = inkOf(shot, QStringLiteral("feedback"));
    EXPECT_TRUE(ScreenGrab::nearColour(imported, token(Tokens::ok, dark), 8)) << imported.name().toStdString();
    const QColor tested = inkOf(shot, QStringLiteral("testLine"));
    EXPECT_TRUE(ScreenGrab::nearColour(tested, orange, 8)) << tested.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearance, TunnelScreenTest, ::testing::Values(false, true));

// The wizard's last page with a configuration stored before.
TEST(TunnelStepScreen, WizardTunnelPageIsDrawn)
{
    ScreenGrab::ensureApplication();
    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    FakeOnboardingSettings settings;
    FakeTunnelSetup setup;
    ScriptedMenuRunner menus;
    setup.stored = TunnelRecord(TunnelMode::automatic, QStringLiteral("wg0.conf"), fakeSummary());
    OnboardingModelFactory models(console, routing, settings);
    OnboardingWindow windows(models, [&setup, &menus](std::function<void()> finish, QWidget* parent) {
        return new OnboardingTunnelStep(setup, noSources(), menus, finish, finish, parent);
    });
    windows.present(OnboardingModel::Step::welcome);
    windows.model()->setStep(OnboardingModel::Step::travel);
    QApplication::processEvents();
    QWidget* window = windows.window();
    ASSERT_NE(window, nullptr);
    const QImage shot = ScreenGrab::grab(*window);
    ScreenGrab::save(shot, QStringLiteral("onboarding-6-travel-stored"));
    EXPECT_GT(ScreenGrab::shareNear(shot, shot.rect(), token(Tokens::accSoft, false), 4), 0.03)
        << "badge circle and drop zone";
    EXPECT_GT(ScreenGrab::shareNear(shot, shot.rect(), token(Tokens::ok, false), 40), 0.0003) << "stored endpoint";
    EXPECT_GT(ScreenGrab::shareNear(shot, shot.rect(), token(Tokens::accent, false), 12), 0.003) << "Fertig";
    window->close();
}

} // namespace
