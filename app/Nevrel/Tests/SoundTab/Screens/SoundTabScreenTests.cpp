#include "SoundTab/SoundTabHarness.h"

#include "ScreenGrab.h"
#include "Views/Common/Tokens.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Sound/SoundTab.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

using namespace soundtab;

namespace {

QColor token(const ThemeColor& colour, bool dark)
{
    return ThemeResolver::toQColor(colour.resolved(dark));
}

// A library of three entries with the spoken one selected, one voice
// installed, another downloading, and two microphones.
class SoundTabScreenTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ensureApplication();
        h.setLibrary({speech("Paket bitte vor die Tür", "Bitte legen Sie das Paket vor die Tür.", multiId, 0),
                      file("Gong"), speech("Wir kommen gleich", "Einen Moment, wir kommen gleich.")});
        h.voices.install(multiId);
        h.backend.devices = {{"int-0", "Eingebautes Mikrofon"}, {"usb-1", "USB-Mikrofon"}};
        h.backend.defaultDevice = h.backend.devices.first();
    }

    Harness h;
    ScriptedSettingsDialogs alerts;
};

} // namespace

TEST_P(SoundTabScreenTest, ThePageIsPaintedInTheTokensOfItsAppearance)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    SoundTab page(h.services(), h.menus, &alerts, [] { return std::optional<QString>(); });
    ThemeResolver::setAppearance(&page, dark);
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, token(Tokens::win, dark));
    page.setPalette(palette);
    page.resize(760, 760);
    page.show();
    page.model().setDraftText("Bitte legen Sie das Paket vor die Tür, danke!");
    const QImage shot = ScreenGrab::grab(page);
    ScreenGrab::save(shot, dark ? QStringLiteral("sound-dark") : QStringLiteral("sound-light"));

    // Cards on the page, the selected row in the soft accent, many colours.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(40, 20, 680, 700), token(Tokens::group, dark)), 0.25);
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(40, 20, 680, 160), token(Tokens::accSoft, dark), 4), 0.03);
    EXPECT_GT(ScreenGrab::distinctColours(shot, QRect(40, 20, 680, 700)), 40);
}

INSTANTIATE_TEST_SUITE_P(Appearance, SoundTabScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });

// With the catalog that ships, the editor of a spoken announcement says why
// it cannot speak, offers no download and keeps its buttons disabled.
TEST(SoundTabShippedCatalogScreen, TheEditorSaysWhySpeechCannotWork)
{
    ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    Harness h(shippedCatalogJson());
    h.setLibrary(
        {speech("Wir kommen gleich", "Einen Moment, wir kommen gleich.", "de_DE-velmar-medium"), file("Gong")});
    ScriptedSettingsDialogs alerts;
    SoundTab page(h.services(), h.menus, &alerts, [] { return std::optional<QString>(); });
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, token(Tokens::win, false));
    page.setPalette(palette);
    page.resize(760, 760);
    page.show();
    page.model().setDraftText("Einen Moment bitte, wir kommen gleich!");
    const QImage shot = ScreenGrab::grab(page);
    ScreenGrab::save(shot, QStringLiteral("sound-shipped-catalog"));

    QLabel* why = page.content()->findChild<QLabel*>(QStringLiteral("speechUnavailable"));
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisible());
    EXPECT_TRUE(why->text().contains(QStringLiteral("keine Quelle zum Herunterladen"))) << why->text().toStdString();
    for (QAbstractButton* button : page.content()->findChildren<QAbstractButton*>()) {
        EXPECT_NE(button->text(), QStringLiteral("Jetzt laden"));
        if (button->text() == QStringLiteral("Übernehmen") || button->text() == QStringLiteral("Anhören") ||
            button->text() == QStringLiteral("Ansage aus Text …")) {
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        }
    }
}
