// Runs only under the settings tests' with-test-keyring.sh, against a
// throw-away GNOME Keyring: the "Unterwegs" page of the running application
// imports a WireGuard file while the keyring refuses to store it.

#include "Support/ScriptedMenuRunner.h"
#include "Support/SettingsStoreHarness.h"
#include "Support/TestKeychain.h"
#include "TestKeyring.h"

#include "App/ApplicationContext.h"
#include "Platform/IniUserDefaults.h"
#include "Platform/SecretServiceBackend.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/RouterTunnelSetup.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Tunnel/ImportFeedbackView.h"
#include "Views/Tunnel/TunnelSettingsView.h"
#include "Views/Tunnel/WireGuardDropZone.h"

#include "TestEventLoop.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace TestKeyring;

namespace {

QByteArray configFor(const QByteArray& endpoint)
{
    return "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.8.0.2/32\n\n"
           "[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nEndpoint = " +
           endpoint + "\nAllowedIPs = 192.168.1.0/24\n";
}

const QString refusedText = QStringLiteral("Der Schlüsselbund hat die Konfiguration nicht angenommen.");

class TunnelImportKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        ASSERT_FALSE(loginKeyringLocked()) << "the test keyring is locked";
        TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
        TestKeychain::current().remove(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount);
        // A secret of another kind keeps the secrets item, so a locked
        // keyring is unreadable at a start, not empty.
        ASSERT_TRUE(TestKeychain::current().set(QStringLiteral("key"), KeychainStore::apiKeyService,
                                                KeychainStore::defaultAccount));
        menus.script = [](QMenu&, const QPoint&, std::optional<int>) { return std::optional<int>(0); };
    }
    void TearDown() override
    {
        if (loginKeyringLocked()) {
            EXPECT_TRUE(unlockLoginKeyring());
        }
        TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
        TestKeychain::current().remove(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount);
        TestKeychain::current().remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    }

    // The application as it starts: its own defaults file, the keyring.
    std::unique_ptr<ApplicationContext> start()
    {
        // The update staging and installed builds stay in the temporary folder.
        qputenv("XDG_CACHE_HOME", files.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_DATA_HOME", files.filePath(QStringLiteral("data")).toUtf8());
        ApplicationContext::Platform platform;
        platform.defaults = std::make_unique<IniUserDefaults>(files.filePath(QStringLiteral("nevrel.ini")));
        platform.secretBackend = std::make_shared<SecretServiceBackend>(TestKeyring::jobs());
        platform.loginItem = std::make_unique<FakeLoginItem>();
        platform.wakeMonitor = std::make_unique<SystemWakeMonitor>();
        platform.soundsFolder = files.filePath(QStringLiteral("sounds"));
        platform.voicesFolder = files.filePath(QStringLiteral("voices"));
        platform.talkbackLogPath = files.filePath(QStringLiteral("talkback.log"));
        // The rest as the program has it: the real tunnel library reads the
        // imported file.
        platform.completeFromDesktop();
        auto context = std::make_unique<ApplicationContext>(std::move(platform));
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }, 20000));
        return context;
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The page as the settings window shows it, with the file panel
    // answering `picked`.
    struct Page {
        Page(ApplicationContext& context, std::optional<QString>& picked, MenuRunner& menus)
            : setup({context.tunnelStore(), context.router(), [&context] { return context.tunnel().state(); }})
            , view({setup, {[&picked] { return picked; }, [] { return QString(); }}, [] { return Date::now(); }}, menus)
        {
            view.resize(640, 720);
            view.show();
        }
        // Waits until the import's line says something new.
        ImportFeedback waitForFeedback(const ImportFeedback& before)
        {
            EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !(view.feedbackView()->feedback() == before); }, 20000));
            return view.feedbackView()->feedback();
        }

        RouterTunnelSetup setup;
        TunnelSettingsView view;
    };

    QTemporaryDir files;
    std::optional<QString> picked;
    // "Ersetzen …" takes the file panel.
    ScriptedMenuRunner menus;
};

TEST_F(TunnelImportKeyringTest, ARefusedReplacementIsShownOnThePageAndTheStoredTunnelSurvivesARestart)
{
    const QByteArray first = configFor("203.0.113.1:51820");
    {
        auto context = start();
        ASSERT_EQ(context->secrets().state(), KeychainSecretStore::State::ready);
        Page page(*context, picked, menus);
        ASSERT_TRUE(page.view.dropZone()->isVisible());
        picked = write(QStringLiteral("home.conf"), first);
        const ImportFeedback before = page.view.feedbackView()->feedback();
        QTest::mouseClick(page.view.dropZone(), Qt::LeftButton);
        ASSERT_EQ(page.waitForFeedback(before).kind, ImportFeedback::Kind::imported);
        ASSERT_EQ(context->tunnelStore().record().fileName, QStringLiteral("home.conf"));

        // The keyring locks while the application runs: the replacement
        // cannot be written.
        ASSERT_TRUE(lockLoginKeyring());
        picked = write(QStringLiteral("travel.conf"), configFor("198.51.100.7:51820"));
        const ImportFeedback imported = page.view.feedbackView()->feedback();
        ASSERT_TRUE(page.view.replaceButton()->isVisible());
        QTest::mouseClick(page.view.replaceButton(), Qt::LeftButton);
        const ImportFeedback shown = page.waitForFeedback(imported);
        EXPECT_EQ(shown, ImportFeedback::failed(refusedText));
        EXPECT_TRUE(page.view.feedbackView()->isVisible());
        EXPECT_TRUE(page.view.feedbackView()->toolTip().contains(refusedText))
            << page.view.feedbackView()->toolTip().toStdString();
        EXPECT_EQ(context->tunnelStore().record().fileName, QStringLiteral("home.conf"));
        EXPECT_EQ(context->tunnelStore().record().summary->endpoint, QStringLiteral("203.0.113.1:51820"));
        EXPECT_EQ(context->tunnelStore().storedConfig(), QString::fromUtf8(first));
        EXPECT_EQ(page.view.fileName()->text(), QStringLiteral("home.conf"));
        // The application quits while the keyring is still locked.
    }

    ASSERT_TRUE(unlockLoginKeyring());
    auto restarted = start();
    ASSERT_EQ(restarted->secrets().state(), KeychainSecretStore::State::ready);
    const TunnelRecord record = restarted->tunnelStore().record();
    EXPECT_EQ(record.fileName, QStringLiteral("home.conf"));
    ASSERT_TRUE(record.summary.has_value());
    EXPECT_EQ(record.summary->endpoint, QStringLiteral("203.0.113.1:51820"));
    EXPECT_EQ(restarted->tunnelStore().storedConfig(), QString::fromUtf8(first));
}

TEST_F(TunnelImportKeyringTest, ARefusedFirstImportLeavesNoTunnelBehind)
{
    {
        auto context = start();
        Page page(*context, picked, menus);
        ASSERT_TRUE(lockLoginKeyring());
        picked = write(QStringLiteral("home.conf"), configFor("203.0.113.1:51820"));
        const ImportFeedback before = page.view.feedbackView()->feedback();
        QTest::mouseClick(page.view.dropZone(), Qt::LeftButton);
        EXPECT_EQ(page.waitForFeedback(before), ImportFeedback::failed(refusedText));
        EXPECT_FALSE(context->tunnelStore().record().hasConfiguration());
        EXPECT_TRUE(page.view.dropZone()->isVisible()) << "the page still offers the first import";
    }
    ASSERT_TRUE(unlockLoginKeyring());
    auto restarted = start();
    EXPECT_FALSE(restarted->tunnelStore().record().hasConfiguration());
    EXPECT_EQ(restarted->tunnelStore().storedConfig(), std::nullopt);
}

} // namespace

int main(int argc, char** argv)
{
    if (!insideSandbox()) {
        std::fprintf(stderr, "Run this through with-test-keyring.sh; it needs a throw-away keyring.\n");
        return 1;
    }
    // The wrapper clears the environment; the page needs no real screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return TestKeyring::runWithJobThread();
}
