#include "GeneralTabHarness.h"
#include "WidgetTestApp.h"

#include "Views/Settings/GeneralTab.h"
#include "Views/Settings/Kit/DisclosureButton.h"
#include "Views/Settings/Kit/KitButton.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RelayCardTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    std::unique_ptr<GeneralTab> makePage()
    {
        auto page = std::make_unique<GeneralTab>(h.environment(), &dialogs);
        page->resize(760, 480);
        page->show();
        return page;
    }

    GeneralTabHarness h;
    ScriptedDialogs dialogs;
};

// The token comes with the rest of the relay configuration and moves into
// the keychain as soon as the page knows it.
TEST_F(RelayCardTest, TheBearerTokenOfTheRelayConfigurationIsShownAndKeptInTheKeychain)
{
    const QString token = QStringLiteral("k3y0123456789abcdefghijklmnopqrstuvwxyz");
    AppConfig::setWebhookHost(h.store.defaults, QStringLiteral("relay.example.net"));
    h.store.defaults.setData(AppConfig::webhookTokenKey, token.toUtf8());
    h.addWebhookCamera();
    auto page = makePage();
    const auto& parts = page->parts();
    QTest::mouseClick(parts.advancedButton, Qt::LeftButton);
    QCoreApplication::processEvents();

    ASSERT_FALSE(parts.relaySection->isHidden());
    EXPECT_EQ(parts.bearerToken->accessibleDescription(), QString(8, QChar(0x2022)) + token.right(4));
    EXPECT_TRUE(parts.copyBearerButton->isEnabled());
    EXPECT_TRUE(parts.revealBearerButton->isEnabled());
    EXPECT_EQ(h.store.secrets.string(AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount), token);
    EXPECT_FALSE(h.store.defaults.data(AppConfig::webhookTokenKey)) << "no secret left in clear";

    // Next time the keychain alone knows it.
    page.reset();
    auto again = makePage();
    QTest::mouseClick(again->parts().advancedButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(again->parts().bearerToken->accessibleDescription(), QString(8, QChar(0x2022)) + token.right(4));
    EXPECT_TRUE(again->parts().copyBearerButton->isEnabled());
}

// The desktop switched the autostart entry off; the hint's button switches
// it on again.
TEST_F(RelayCardTest, TheLoginItemButtonSwitchesTheAutostartEntryOnAgain)
{
    h.settings->setLaunchAtLogin(true);
    h.store.loginItem.current = LoginItemStatus::requiresApproval;
    const int registered = h.store.loginItem.registerCalls;
    auto page = makePage();
    QWidget* hint = page->parts().loginItemHint;
    ASSERT_FALSE(hint->isHidden());
    KitButton* open = nullptr;
    for (KitButton* button : hint->findChildren<KitButton*>()) {
        open = button->text() == QStringLiteral("Anmeldeobjekte öffnen") ? button : open;
    }
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.store.loginItem.registerCalls, registered + 1);
    EXPECT_EQ(h.store.loginItem.current, LoginItemStatus::enabled);
    EXPECT_TRUE(hint->isHidden()) << "nothing left to approve";
}

} // namespace
