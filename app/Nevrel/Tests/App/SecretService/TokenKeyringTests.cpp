// Runs only under the settings tests' with-test-keyring.sh, against a
// throw-away GNOME Keyring: the cameras page of the running application
// stores a button's and a rule's token while the keyring is locked.

#include "RunningShell.h"
#include "Support/TestKeychain.h"
#include "TestKeyring.h"

#include "Platform/SecretServiceBackend.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Cameras/ActionEditorSheet.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/EventRuleEditorSheet.h"
#include "Views/Settings/Cameras/EventRulesSection.h"
#include "Views/Settings/Cameras/PopupButtonsSection.h"

#include "AppCore/UuidText.h"

#include "TestEventLoop.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace TestKeyring;

namespace {

const QString refusedText = QStringLiteral("Der Schlüsselbund hat den Token nicht angenommen.");
const QUuid entryId = QUuid::fromString(QStringLiteral("{0D0D0D0D-1111-4222-8333-444444444444}"));
const QUuid buttonId = QUuid::fromString(QStringLiteral("{B0B0B0B0-1111-4222-8333-444444444444}"));
const QUuid ruleId = QUuid::fromString(QStringLiteral("{E0E0E0E0-1111-4222-8333-444444444444}"));

void seed(SettingsStore& settings)
{
    WebhookMapping entry;
    entry.entryId = entryId;
    entry.label = QStringLiteral("Haustür");
    entry.webhookId = QStringLiteral("haustuer");
    entry.protectCameraId = QStringLiteral("cam-1");
    CameraAction button;
    button.id = buttonId;
    button.title = QStringLiteral("Licht");
    button.url = QStringLiteral("https://licht.example/an");
    entry.actions = {button};
    entry.eventRules = {
        EventRule(ruleId, QStringLiteral("ring"),
                  EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hook.example/ring")))};
    settings.setMappings({entry});
}

// Types `token` into the sheet's token field and presses "Sichern".
void enterToken(WebhookEditorSheet& sheet, TokenTextField& field, const QString& token)
{
    QLineEdit* editor = field.editor();
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, token);
    ASSERT_TRUE(sheet.buttons().save->isEnabled());
    RunningShell::click(*sheet.buttons().save);
}

// The refusal line the section shows, if any.
QString shownRefusal(QWidget* section)
{
    if (section == nullptr) {
        return QString();
    }
    for (const KitLabel* label : section->findChildren<KitLabel*>()) {
        if (label->text() == refusedText && label->isVisible()) {
            return label->text();
        }
    }
    return QString();
}

QString buttonRefusal(CameraDetailPage& page)
{
    return shownRefusal(page.buttons());
}

QString ruleRefusal(CameraDetailPage& page)
{
    return shownRefusal(page.rules());
}

void saveButtonToken(CameraDetailPage& page, const QString& token)
{
    RunningShell::click(*page.buttons()->rows().at(0).edit);
    ActionEditorSheet* sheet = page.buttons()->sheet();
    ASSERT_NE(sheet, nullptr);
    enterToken(*sheet, *sheet->fields().token, token);
}

void saveRuleToken(CameraDetailPage& page, const QString& token)
{
    ASSERT_NE(page.rules(), nullptr);
    RunningShell::click(*page.rules()->rows().at(0).edit);
    EventRuleEditorSheet* sheet = page.rules()->sheet();
    ASSERT_NE(sheet, nullptr);
    enterToken(*sheet, *sheet->fields().token, token);
}

std::optional<QString> keyringValue(const QString& service, const QUuid& id)
{
    // Read afresh from the keyring, not from the application's copy.
    TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
    return TestKeychain::current().string(service, UuidText::format(id));
}

class TokenKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(loginKeyringLocked()) << "the test keyring is locked";
        TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
        // A secret of another kind keeps the secrets item, so a locked
        // keyring is unreadable at a start, not empty.
        ASSERT_TRUE(TestKeychain::current().set(QStringLiteral("key"), KeychainStore::apiKeyService,
                                                KeychainStore::defaultAccount));
    }
    void TearDown() override
    {
        if (loginKeyringLocked()) {
            EXPECT_TRUE(unlockLoginKeyring());
        }
    }
};

// The keyring locks while the settings are open: the button's and the
// rule's new tokens are refused, and each row says so. Once it takes writes
// again, the next change stores both and the lines go.
TEST_F(TokenKeyringTest, ARefusedTokenIsShownUnderItsRowUntilALaterWriteStoresIt)
{
    auto running =
        std::make_unique<RunningShell>(seed, false, std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
    ASSERT_EQ(running->context().secrets().state(), KeychainSecretStore::State::ready);
    CameraDetailPage* page = running->openCamerasTab();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(buttonRefusal(*page), QString());
    EXPECT_EQ(ruleRefusal(*page), QString());

    ASSERT_TRUE(lockLoginKeyring());
    saveButtonToken(*page, QStringLiteral("licht-token"));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return buttonRefusal(*page) == refusedText; }, 20000))
        << buttonRefusal(*page).toStdString();
    saveRuleToken(*page, QStringLiteral("klingel-token"));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return ruleRefusal(*page) == refusedText; }, 20000))
        << ruleRefusal(*page).toStdString();
    EXPECT_EQ(buttonRefusal(*page), refusedText) << "the button's token is still not stored";
    // The tokens stay in memory, so the editors still show them.
    EXPECT_EQ(running->settings().mappings().at(0).actions.at(0).bearerToken, QStringLiteral("licht-token"));

    ASSERT_TRUE(unlockLoginKeyring());
    // The next change writes what was refused before along with it.
    saveRuleToken(*page, QStringLiteral("klingel-token-2"));
    EXPECT_TRUE(
        TestEventLoop::waitUntil([&] { return buttonRefusal(*page).isEmpty() && ruleRefusal(*page).isEmpty(); }, 20000))
        << buttonRefusal(*page).toStdString() << " / " << ruleRefusal(*page).toStdString();
    running.reset();
    EXPECT_EQ(keyringValue(KeychainStore::actionTokenService, buttonId), QStringLiteral("licht-token"));
    EXPECT_EQ(keyringValue(KeychainStore::ruleTokenService, ruleId), QStringLiteral("klingel-token-2"));
}

} // namespace

int main(int argc, char** argv)
{
    if (!insideSandbox()) {
        std::fprintf(stderr, "Run this through with-test-keyring.sh; it needs a throw-away keyring.\n");
        return 1;
    }
    // The wrapper clears the environment; the window needs no real screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return TestKeyring::runWithJobThread();
}
