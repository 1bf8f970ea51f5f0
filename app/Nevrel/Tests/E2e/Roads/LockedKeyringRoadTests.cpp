// The keyring is locked when the application starts and the person cancels
// its unlock prompt. The application's own services (a test context in
// this process) run on the sandbox's session bus, GNOME Keyring and its
// prompt window; the prompt is answered with the keyboard, as a person does.

#include "AppSession.h"
#include "Support/FakeLoginItem.h"

#include "App/ApplicationContext.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBackend.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

const QString configText = QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n");
const TunnelRecord storedRecord{
    TunnelMode::always, QString("home.conf"),
    TunnelConfigSummary{"vpn.example.org:51820", {"10.8.0.2/32"}, {"192.168.1.0/24"}, {}, {}}, std::nullopt};

// Answers the open unlock prompt from the keyboard: `password` typed, then
// Return (the password unlocks) or Escape (cancels). True once it is gone.
bool answerUnlockPrompt(AppSession& session, const QString& password, const QString& key)
{
    // A prompt just mapped may not take keys yet: answered again until it goes.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::optional<ScreenWindow> prompt = session.display().unlockPrompt();
        if (!prompt)
            return true;
        session.display().focus(prompt->id);
        if (!password.isEmpty()) {
            session.display().keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            session.display().type(password);
        }
        session.display().keys({key});
        if (session.waitFor([&] { return !session.display().unlockPrompt().has_value(); }, 2000))
            return true;
    }
    const std::optional<ScreenWindow> left = session.display().unlockPrompt();
    if (left)
        AppSession::saveScreenshot(session.grab(*left), QStringLiteral("unlock-prompt-left"));
    return false;
}

class LockedKeyringRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = AppSession::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        QString error;
        ASSERT_TRUE(session.prepare(&error)) << error.toStdString();
        // Everything of this process that talks to the Secret Service uses
        // the sandbox's bus from here on (nothing has used a session bus yet).
        qputenv("DBUS_SESSION_BUS_ADDRESS", session.sandbox().busAddress().toUtf8());
        qputenv("XDG_CACHE_HOME", files.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_DATA_HOME", files.filePath(QStringLiteral("data")).toUtf8());
        jobs = std::make_unique<SecretJobThread>();
    }

    void TearDown() override
    {
        context.reset();
        jobs.reset();
    }

    // Starts the application's services with the tunnel's record stored;
    // they are built once the secrets were read or found unreadable.
    void start()
    {
        ApplicationContext::Platform platform;
        auto defaults = std::make_unique<MemoryUserDefaults>();
        defaults->setData(TunnelStore::defaultsKey, *storedRecord.encoded());
        platform.defaults = std::move(defaults);
        platform.secretBackend = std::make_shared<SecretServiceBackend>(*jobs);
        platform.loginItem = std::make_unique<FakeLoginItem>();
        platform.wakeMonitor = std::make_unique<SystemWakeMonitor>();
        platform.soundsFolder = files.filePath(QStringLiteral("sounds"));
        platform.voicesFolder = files.filePath(QStringLiteral("voices"));
        platform.talkbackLogPath = files.filePath(QStringLiteral("talkback.log"));
        context = std::make_unique<ApplicationContext>(std::move(platform));
        QObject::connect(&context->secrets(), &KeychainSecretStore::loaded, [this] { ++loads; });
    }

    AppSession session;
    QTemporaryDir files;
    std::unique_ptr<SecretJobThread> jobs;
    std::unique_ptr<ApplicationContext> context;
    int loads = 0;
};

// A person who cancelled the unlock prompt is not asked again by the tunnel
// store's retries; once they unlock the keyring elsewhere on the desktop,
// the application reads its secrets and matches the tunnel's record at
// once, without waiting for the next retry.
TEST_F(LockedKeyringRoadTest, ACancelledPromptIsNotShownAgainAndAnUnlockElsewhereBringsTheSecrets)
{
    {
        KeychainStore keychain(std::make_shared<SecretServiceBackend>(*jobs));
        ASSERT_TRUE(keychain.set(configText, KeychainStore::wireguardConfigService, KeychainStore::defaultAccount));
    }
    QString error;
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();

    start();
    ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
        << "no unlock prompt" << session.diagnostics().toStdString();
    ASSERT_TRUE(answerUnlockPrompt(session, QString(), QStringLiteral("Escape"))) << "the prompt did not go";
    ASSERT_TRUE(session.waitFor([&] { return context->isReady(); }));
    ASSERT_EQ(context->secrets().state(), KeychainSecretStore::State::unreadable);
    ASSERT_TRUE(context->tunnelStore().reconcilePending());
    EXPECT_EQ(context->tunnelStore().record(), storedRecord);

    // The retry timer's turns, taken here one after the other as time
    // passing would: each reads the secrets again, and none asks.
    for (int turn = 1; turn <= 3; ++turn) {
        const int before = loads;
        context->tunnelStore().retryReconcile();
        ASSERT_TRUE(session.waitFor([&] { return loads > before || session.display().unlockPrompt().has_value(); }));
        ASSERT_FALSE(session.display().unlockPrompt().has_value())
            << "retry " << turn << " asked to unlock the keyring again";
        EXPECT_EQ(context->secrets().state(), KeychainSecretStore::State::unreadable);
    }
    EXPECT_TRUE(context->tunnelStore().reconcilePending());
    // The next turn is minutes away.
    ASSERT_GE(context->tunnelStore().retryIntervalMs(), 4 * TunnelStore::firstRetryMs);

    // Another program needs the keyring; the person unlocks it there.
    QProcess other;
    other.setProcessEnvironment(session.sandbox().environment());
    other.start(QStringLiteral("secret-tool"),
                {QStringLiteral("lookup"), QStringLiteral("server"), KeychainStore::secretsService,
                 QStringLiteral("user"), KeychainStore::secretsAccount});
    ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
        << "the other program's prompt did not show" << session.diagnostics().toStdString();
    ASSERT_TRUE(answerUnlockPrompt(session, DesktopSandbox::keyringPassword, QStringLiteral("Return")));
    ASSERT_TRUE(session.waitFor([&] { return session.sandbox().keyringUnlocked(); }));

    EXPECT_TRUE(session.waitFor(
        [&] {
            return context->secrets().state() == KeychainSecretStore::State::ready &&
                   !context->tunnelStore().reconcilePending();
        },
        20000))
        << "the secrets were not read after the unlock";
    EXPECT_EQ(context->tunnelStore().record(), storedRecord);
    EXPECT_EQ(context->tunnelStore().storedConfig(), configText);
    EXPECT_FALSE(session.display().unlockPrompt().has_value());
    other.waitForFinished(10000);
}

} // namespace
