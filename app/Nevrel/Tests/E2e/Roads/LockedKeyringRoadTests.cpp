// The keyring is locked when the application starts and the person cancels
// its unlock prompt. The application's own services (a test context in
// this process) run on the sandbox's session bus, GNOME Keyring and its
// prompt window; the prompt is answered with the keyboard, as a person does.

#include "BareSandboxTest.h"
#include "CameraEntry.h"
#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"
#include "Support/FakeLoginItem.h"
#include "WizardDriver.h"

#include "App/ApplicationContext.h"
#include "Platform/IniUserDefaults.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBackend.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <memory>
#include <utility>

#include <sys/types.h>

#include <gtest/gtest.h>

namespace {

const QString configText = QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n");
const TunnelRecord storedRecord{
    TunnelMode::always, QString("home.conf"),
    TunnelConfigSummary{"vpn.example.org:51820", {"10.8.0.2/32"}, {"192.168.1.0/24"}, {}, {}}, std::nullopt};

class LockedKeyringRoadTest : public BareSandboxTest {
protected:
    void SetUp() override
    {
        BareSandboxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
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
        // The rest as the program has it.
        platform.completeFromDesktop();
        context = std::make_unique<ApplicationContext>(std::move(platform));
        QObject::connect(&context->secrets(), &KeychainSecretStore::loaded, [this] { ++loads; });
    }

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
    ASSERT_TRUE(DesktopRoad(session).answerUnlockPrompt(QString(), QStringLiteral("Escape")))
        << "the prompt did not go";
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
    ASSERT_TRUE(DesktopRoad(session).answerUnlockPrompt(DesktopSandbox::keyringPassword, QStringLiteral("Return")));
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

// The relay's webhook token as the user defaults keep it, in clear.
std::optional<QByteArray> relayTokenInSettingsFile(AppSession& session)
{
    IniUserDefaults defaults(session.sandbox().configHome() + QStringLiteral("/nevrel/defaults.ini"));
    return defaults.data(AppConfig::webhookTokenKey);
}

const QString& storedApiKey = RoadSandbox::apiKey;
const QString relayWebhookToken = QStringLiteral("k3y0123456789abcdefghijklmnopqrstuvwxyz");
const QString lockedStatusLine = QStringLiteral("Protect: Schlüsselbund gesperrt");
const QString lockedHint = QStringLiteral(
    "Der Schlüsselbund ist gesperrt, der API-Schlüssel darin ist nicht lesbar. Entsperren: Einstellungen › "
    "Allgemein › API-Schlüssel › Entsperren …");

bool says(const QList<AccessibleNode>& nodes, const QString& name)
{
    return DesktopRoad::says(nodes, name);
}

// The camera of the configurations below, in its stored form (with the
// tokens of its buttons).
QJsonObject gardenCamera(const QList<CameraAction>& actions = {})
{
    WebhookMapping garden =
        CameraEntry::forCamera(QStringLiteral("cam-garden"), QStringLiteral("Garten"), {TriggerKind::motion});
    garden.actions = actions;
    return CameraEntry::stored(garden, true);
}

// The profile the program starts with: the console set up with its key and
// confirmed certificate, and the garden camera with these buttons.
struct KeyringProfile {
    QList<CameraAction> actions = {};
    // Further fields of the configuration.
    QJsonObject more = {};
    // The bus starts a keyring when asked for one, as a desktop's bus with
    // GNOME Keyring installed does.
    bool keyringOnDemand = true;
};

// The real program on a desktop with a window manager and a tray, read as
// a screen reader does, with a console that has the garden camera.
class KeyringDesktopTest {
protected:
    // Prepares the desktop and the console and seeds the profile; call from
    // SetUp, then check `skipReason`.
    void prepare(const KeyringProfile& profile = {})
    {
        skipReason = ReadRoadTest::unavailableReason();
        if (skipReason)
            return;
        QString error;
        ASSERT_TRUE(
            sandbox.start({.cameras = {RoadSandbox::garden}, .keyringOnDemand = profile.keyringOnDemand}, &error))
            << error.toStdString();
        ASSERT_TRUE(road.prepareDesktop(&error)) << error.toStdString();
        ASSERT_TRUE(session.seed(sandbox.configured(QJsonArray{gardenCamera(profile.actions)}, profile.more), &error))
            << error.toStdString();
    }

    void launch()
    {
        QString error;
        ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();
    }

    void press(const QString& name, const QString& role = {})
    {
        QString error;
        ASSERT_TRUE(road.press(name, &error, role)) << error.toStdString();
    }

    void openPanel()
    {
        QString error;
        ASSERT_TRUE(road.openPanel(&error)) << error.toStdString();
    }

    void cancelUnlockPrompt()
    {
        ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
            << "no unlock prompt" << session.diagnostics().toStdString();
        ASSERT_TRUE(road.answerUnlockPrompt(QString(), QStringLiteral("Escape"))) << "the prompt did not go";
    }

    // Einstellungen › Kameras › the button's "Ändern": the token field,
    // the new token typed into it.
    void typeNewToken()
    {
        const ScreenReader& reader = road.reader();
        ASSERT_NO_FATAL_FAILURE(openPanel());
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Kameras")));
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Ändern: Licht")));
        const std::optional<AccessibleNode> field =
            reader.waitFor(QStringLiteral("Token"), QStringLiteral("password text"), 120000);
        ASSERT_TRUE(field.has_value()) << ScreenReader::describe(reader.read()).toStdString();
        ASSERT_TRUE(session.display().click(field->centre()));
        ASSERT_TRUE(session.display().keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
        ASSERT_TRUE(session.display().type(QStringLiteral("neuer-token")));
    }

    // Another program stores a password in the keyring; the person unlocks
    // it in that program's prompt. `other` runs meanwhile.
    void unlockInAnotherProgram(QProcess& other)
    {
        other.setProcessEnvironment(session.sandbox().environment());
        other.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=Mail"), QStringLiteral("server"),
                     QStringLiteral("mail.example"), QStringLiteral("user"), QStringLiteral("someone")});
        other.write("mail-password");
        other.closeWriteChannel();
        ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
            << "the other program's prompt did not show" << session.diagnostics().toStdString();
        ASSERT_TRUE(road.answerUnlockPrompt(DesktopSandbox::keyringPassword, QStringLiteral("Return")));
        ASSERT_TRUE(session.waitFor([&] { return session.sandbox().keyringUnlocked(); }));
    }

    // Once the program ended: another program's prompt `prompt` stays on
    // the screen and that program waits for its answer, the keyring's daemon
    // still there. The person answers it: the other program gets its secret.
    void expectOtherPromptStays(QProcess& other, std::uint32_t prompt)
    {
        EXPECT_FALSE(session.waitFor(
            [&] {
                const std::optional<ScreenWindow> now = session.display().unlockPrompt();
                return !now.has_value() || now->id != prompt;
            },
            5000))
            << "quitting took the other program's prompt down";
        EXPECT_EQ(other.state(), QProcess::Running) << "the other program was told its prompt was dismissed";
        EXPECT_TRUE(session.sandbox().keyringDaemonAnswers()) << "the keyring's daemon ended with the program";

        ASSERT_TRUE(road.answerUnlockPrompt(DesktopSandbox::keyringPassword, QStringLiteral("Return")));
        ASSERT_TRUE(session.waitFor([&] { return other.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(other.exitCode(), 0);
        EXPECT_FALSE(other.readAllStandardOutput().trimmed().isEmpty()) << "the other program got no secret";
    }

    // "Beenden" in the status panel; true once the program has ended. The
    // keyring's unlock prompt must not show meanwhile.
    void quitFromPanel(bool* promptWhileQuitting = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(openPanel());
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Beenden")));
        bool prompted = false;
        EXPECT_TRUE(session.waitFor(
            [&] {
                prompted = prompted || session.display().unlockPrompt().has_value();
                return !session.app().isRunning();
            },
            120000))
            << session.diagnostics().toStdString();
        if (promptWhileQuitting)
            *promptWhileQuitting = prompted;
    }

    // "Entsperren …" in the question at quitting: the keyring's own prompt
    // comes, and its password unlocks the keyring.
    void unlockAtQuit()
    {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Entsperren …"), QStringLiteral("push button")));
        ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
            << "no unlock prompt after \"Entsperren …\"" << session.diagnostics().toStdString();
        ASSERT_TRUE(road.answerUnlockPrompt(DesktopSandbox::keyringPassword, QStringLiteral("Return")));
    }

    // The program ends, the keyring's work at quitting done.
    void expectEnded()
    {
        EXPECT_TRUE(session.waitFor([&] { return !session.app().isRunning(); }, 120000))
            << session.diagnostics().toStdString();
    }

    std::optional<QString> skipReason;
    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    DesktopRoad road{session};
    LoopbackConsole& console = sandbox.console();
};

// How the person unlocks the keyring after cancelling its prompt at the
// start.
struct UnlockWay {
    const char* name;
    // "Entsperren …" on the general settings page, else another program's
    // prompt.
    bool fromSettings;
};

// A case's name, for the test's name.
template <typename Case>
std::string keyringCaseName(const ::testing::TestParamInfo<Case>& c)
{
    return c.param.name;
}

// The real program, with a console set up, a camera and the relay's
// webhook token in its settings file, starts while the keyring is locked;
// the person cancels the keyring's prompt.
class LockedKeyringStartRoadTest
    : public ::testing::TestWithParam<UnlockWay>
    , protected KeyringDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepare({.more = {{QStringLiteral("relayWebhookToken"), relayWebhookToken}}}));
        if (skipReason)
            GTEST_SKIP() << skipReason->toStdString();
        QString error;
        ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(cancelUnlockPrompt());
    }
};

TEST_P(LockedKeyringStartRoadTest, TheProgramSaysTheKeyringIsLockedAndConnectsOnceItIsUnlocked)
{
    const ScreenReader& reader = road.reader();
    // The tray icon's menu: the console is set up, its key locked away.
    QList<AccessibleNode> menu;
    ASSERT_TRUE(session.waitFor([&] {
        menu = reader.readTrayMenu(DesktopRoad::trayClass);
        return says(menu, lockedStatusLine);
    })) << "the tray menu shows:"
        << ScreenReader::describe(menu).toStdString();
    EXPECT_FALSE(says(menu, QStringLiteral("Nicht eingerichtet")));

    // The status panel: its chip and the way to unlock.
    ASSERT_NO_FATAL_FAILURE(openPanel());
    QList<AccessibleNode> panel;
    EXPECT_TRUE(reader.waitUntil(
        [](const QList<AccessibleNode>& nodes) {
            return says(nodes, QStringLiteral("Schlüsselbund gesperrt")) && says(nodes, lockedHint);
        },
        &panel))
        << "the status panel shows:" << ScreenReader::describe(panel).toStdString();
    EXPECT_FALSE(says(panel, QStringLiteral("Nicht eingerichtet")));
    AppSession::saveScreenshot(session.display().grab(QRect(0, 0, 1920, 1080)),
                               QStringLiteral("locked-keyring-panel-%1").arg(QLatin1String(GetParam().name)));

    // The general settings: the key lies in the locked keyring.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    const std::optional<AccessibleNode> unlockButton = reader.waitFor(QStringLiteral("Entsperren …"));
    const QList<AccessibleNode> general = reader.read();
    ASSERT_TRUE(unlockButton.has_value())
        << "the general settings show:" << ScreenReader::describe(general).toStdString();
    EXPECT_TRUE(says(general, QStringLiteral("Schlüsselbund gesperrt")));
    EXPECT_TRUE(says(general, lockedHint));
    EXPECT_FALSE(says(general, QStringLiteral("nicht hinterlegt")));
    AppSession::saveScreenshot(session.display().grab(QRect(0, 0, 1920, 1080)),
                               QStringLiteral("locked-keyring-general-%1").arg(QLatin1String(GetParam().name)));

    // Nothing went to the console, and the relay's token stays in the
    // settings file while the keyring cannot take it.
    EXPECT_EQ(console.requestsWithKey(storedApiKey.toUtf8()), 0);
    EXPECT_EQ(relayTokenInSettingsFile(session), relayWebhookToken.toUtf8());

    // The person unlocks the keyring.
    QProcess other;
    if (GetParam().fromSettings) {
        ASSERT_TRUE(session.display().click(unlockButton->centre()));
        ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
            << "no unlock prompt" << session.diagnostics().toStdString();
        ASSERT_TRUE(road.answerUnlockPrompt(DesktopSandbox::keyringPassword, QStringLiteral("Return")));
    } else {
        // Meanwhile the program has read the keyring again on its own, and
        // not asked: its next try is a minute away, so only the unlock
        // itself can bring the secrets in the time waited below.
        ASSERT_TRUE(session.waitFor(
            [&] { return session.app().linesWith(QStringLiteral("Keychain read failed (-25308)")).size() >= 2; },
            120000))
            << session.diagnostics().toStdString();
        ASSERT_FALSE(session.display().unlockPrompt().has_value()) << "the program asked again";
        ASSERT_NO_FATAL_FAILURE(unlockInAnotherProgram(other));
    }

    // The running program reads its secrets and connects, with the key.
    EXPECT_TRUE(sandbox.eventStreamOpen())
        << "the console was not contacted after the unlock" << session.diagnostics().toStdString();
    EXPECT_GT(console.requestsWithKey(storedApiKey.toUtf8()), 0);
    EXPECT_TRUE(reader.waitUntil([](const QList<AccessibleNode>& nodes) {
        return says(nodes, QStringLiteral("im Schlüsselbund")) && !says(nodes, lockedHint);
    })) << "the general settings show:"
        << ScreenReader::describe(reader.read()).toStdString();
    EXPECT_TRUE(session.waitFor([&] {
        menu = reader.readTrayMenu(DesktopRoad::trayClass);
        return says(menu, QStringLiteral("Protect: verbunden"));
    })) << "the tray menu shows:"
        << ScreenReader::describe(menu).toStdString();
    // The relay's token has moved into the keyring.
    EXPECT_TRUE(session.waitFor([&] { return !relayTokenInSettingsFile(session).has_value(); }))
        << "the relay's token is still in the settings file";
    const std::optional<QJsonObject> vault = road.vaultInKeyring();
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->value(AppConfig::relayWebhookTokenService).toObject().value(AppConfig::relayTokenAccount),
              relayWebhookToken);
    other.waitForFinished(10000);
}

INSTANTIATE_TEST_SUITE_P(Unlocks, LockedKeyringStartRoadTest,
                         ::testing::Values(UnlockWay{"ByAnotherProgram", false}, UnlockWay{"FromTheSettings", true}),
                         keyringCaseName<UnlockWay>);

// The real program, its console set up and the key stored, starts on a
// desktop where no keyring service runs and the bus has none to start (the
// keyring's daemon ended, its package not installed). It names no locked
// keyring that nobody can unlock: it says that no keyring service runs and
// what to start. The person starts GNOME Keyring, and the program reads
// its key and connects by itself.
class NoKeyringServiceRoadTest
    : public ::testing::Test
    , protected KeyringDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepare({.keyringOnDemand = false}));
        if (skipReason)
            GTEST_SKIP() << skipReason->toStdString();
        QString error;
        ASSERT_TRUE(session.sandbox().stopKeyring(&error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(launch());
    }
};

TEST_F(NoKeyringServiceRoadTest, ItSaysNoKeyringServiceRunsAndConnectsOnceOneIsStarted)
{
    const ScreenReader& reader = road.reader();
    const QString missingHint = QStringLiteral(
        "Es läuft kein Schlüsselbund-Dienst, der API-Schlüssel ist nicht lesbar. Starte GNOME Keyring (Paket "
        "„gnome-keyring“) oder KeePassXC mit eingeschaltetem Secret Service – die App verbindet sich dann von "
        "selbst.");
    const auto saysLocked = [](const QList<AccessibleNode>& nodes) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [](const AccessibleNode& node) {
            return node.name.contains(QStringLiteral("gesperrt")) || node.name.contains(QStringLiteral("Entsperren"));
        });
    };

    // The tray icon's menu.
    QList<AccessibleNode> menu;
    ASSERT_TRUE(session.waitFor(
        [&] {
            menu = reader.readTrayMenu(DesktopRoad::trayClass);
            return says(menu, QStringLiteral("Protect: kein Schlüsselbund-Dienst"));
        },
        120000))
        << "the tray menu shows:" << ScreenReader::describe(menu).toStdString() << session.diagnostics().toStdString();
    EXPECT_FALSE(saysLocked(menu)) << ScreenReader::describe(menu).toStdString();

    // The status panel: its chip and what to start.
    ASSERT_NO_FATAL_FAILURE(openPanel());
    QList<AccessibleNode> panel;
    EXPECT_TRUE(reader.waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            return says(nodes, QStringLiteral("Kein Schlüsselbund-Dienst")) && says(nodes, missingHint);
        },
        &panel, 120000))
        << "the status panel shows:" << ScreenReader::describe(panel).toStdString()
        << session.diagnostics().toStdString();
    EXPECT_FALSE(saysLocked(panel)) << ScreenReader::describe(panel).toStdString();

    // The general settings: the same, and no button that cannot help.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    QList<AccessibleNode> general;
    EXPECT_TRUE(reader.waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            return says(nodes, QStringLiteral("Kein Schlüsselbund-Dienst")) && says(nodes, missingHint);
        },
        &general, 120000))
        << "the general settings show:" << ScreenReader::describe(general).toStdString();
    EXPECT_FALSE(saysLocked(general)) << ScreenReader::describe(general).toStdString();
    const auto keyButton = std::find_if(general.cbegin(), general.cend(), [](const AccessibleNode& node) {
        return node.name == QStringLiteral("Ersetzen …");
    });
    ASSERT_NE(keyButton, general.cend()) << ScreenReader::describe(general).toStdString();
    EXPECT_FALSE(keyButton->enabled) << "a new key is offered where it cannot be kept";
    AppSession::saveScreenshot(session.display().grab(QRect(0, 0, 1920, 1080)),
                               QStringLiteral("no-keyring-service-general"));
    EXPECT_FALSE(session.display().unlockPrompt().has_value());
    EXPECT_EQ(console.requestsWithKey(storedApiKey.toUtf8()), 0);

    // The person starts the keyring (it unlocks the login keyring at the
    // start, as a desktop's login does). Nothing is pressed in the program.
    QString error;
    ASSERT_TRUE(session.sandbox().startKeyring(&error)) << error.toStdString();
    EXPECT_TRUE(session.waitFor([&] { return console.openEventSockets() == 1; }, 120000))
        << "the console was not contacted after the keyring service came up" << session.diagnostics().toStdString();
    EXPECT_GT(console.requestsWithKey(storedApiKey.toUtf8()), 0);
    EXPECT_TRUE(reader.waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            return says(nodes, QStringLiteral("im Schlüsselbund")) && !says(nodes, missingHint);
        },
        nullptr, 120000))
        << "the general settings show:" << ScreenReader::describe(reader.read()).toStdString();
    EXPECT_TRUE(session.waitFor(
        [&] {
            menu = reader.readTrayMenu(DesktopRoad::trayClass);
            return says(menu, QStringLiteral("Protect: verbunden"));
        },
        120000))
        << "the tray menu shows:" << ScreenReader::describe(menu).toStdString();
    EXPECT_FALSE(session.display().unlockPrompt().has_value());
}

// No keyring service runs on the desktop (none on the bus, none to start),
// and the person changes a popup button's token, which nothing can keep.
// Ctrl+Q asks in the words the rest of the program uses for that state and
// offers no unlock where nothing can unlock; its default keeps the program
// running. The person starts GNOME Keyring while the question shows: the
// change goes into it, and the program ends as asked.
class NoKeyringServiceQuitRoadTest
    : public ::testing::Test
    , protected KeyringDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepare({.actions = {light()}, .keyringOnDemand = false}));
        if (skipReason)
            GTEST_SKIP() << skipReason->toStdString();
        QString error;
        ASSERT_TRUE(session.sandbox().stopKeyring(&error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(launch());
    }

    inline static const QString questionTitle = QStringLiteral("Änderungen nicht gespeichert");
    inline static const QString lightId = QStringLiteral("B0B0B0B0-1111-4222-8333-444444444444");

    // The garden camera's popup button, its token in the keyring.
    static CameraAction light()
    {
        CameraAction light;
        light.id = QUuid::fromString(lightId);
        light.title = QStringLiteral("Licht");
        light.url = QStringLiteral("https://127.0.0.1:9/licht");
        light.bearerToken = QStringLiteral("alter-token");
        return light;
    }

    // Ctrl+Q in the settings window; the question comes and is read (what
    // its window shows).
    QList<AccessibleNode> askedAtCtrlQ()
    {
        QList<AccessibleNode> question;
        const std::optional<ScreenWindow> settings = session.waitForWindow(QStringLiteral("Kameras"));
        EXPECT_TRUE(settings.has_value()) << "no settings window" << session.diagnostics().toStdString();
        if (!settings)
            return question;
        EXPECT_TRUE(session.display().focus(settings->id) && session.display().keys({QStringLiteral("ctrl+q")}));
        EXPECT_TRUE(session.waitForWindow(questionTitle).has_value())
            << "no question at Ctrl+Q" << session.diagnostics().toStdString();
        road.reader().waitUntil(
            [](const QList<AccessibleNode>& nodes) {
                return std::any_of(nodes.cbegin(), nodes.cend(), [](const AccessibleNode& node) {
                    return node.role == QStringLiteral("push button") && node.name == QStringLiteral("Abbrechen");
                });
            },
            &question, 120000);
        question.removeIf([](const AccessibleNode& node) { return node.window != questionTitle; });
        return question;
    }
};

TEST_F(NoKeyringServiceQuitRoadTest, TheQuestionSaysNoKeyringServiceRunsAndOffersNoUnlock)
{
    const ScreenReader& reader = road.reader();
    ASSERT_TRUE(session.waitFor([&] { return session.app().log().contains(QStringLiteral("no keyring service runs")); },
                                120000))
        << session.diagnostics().toStdString();

    // Einstellungen › Kameras › the button's "Ändern": a new token, saved.
    ASSERT_NO_FATAL_FAILURE(typeNewToken());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Sichern")));

    const auto nodeSays = [](const QList<AccessibleNode>& nodes, const QString& part) {
        return std::any_of(nodes.cbegin(), nodes.cend(),
                           [&part](const AccessibleNode& node) { return node.name.contains(part); });
    };
    QList<AccessibleNode> question = askedAtCtrlQ();
    ASSERT_FALSE(HasFailure()) << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(nodeSays(question, QStringLiteral("Es läuft kein Schlüsselbund-Dienst")))
        << "the question shows:" << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(nodeSays(question, QStringLiteral("Paket „gnome-keyring“")))
        << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(nodeSays(question, QStringLiteral("Token des Buttons „Licht“ (Garten)")))
        << ScreenReader::describe(question).toStdString();
    EXPECT_FALSE(nodeSays(question, QStringLiteral("Entsperre")) || nodeSays(question, QStringLiteral("Entsperren")))
        << "an unlock is offered where nothing can unlock:" << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(says(question, QStringLiteral("Ohne sie beenden"))) << ScreenReader::describe(question).toStdString();

    // Its default (Return) keeps the program running and the change.
    const std::optional<ScreenWindow> window = session.display().mappedWindow(questionTitle);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(session.display().focus(window->id) && session.display().keys({QStringLiteral("Return")}));
    EXPECT_TRUE(session.waitFor([&] { return !session.display().mappedWindow(questionTitle).has_value(); }, 60000))
        << "the question stayed after Return" << ScreenReader::describe(reader.read()).toStdString();
    // A while later: it did not come back either, and the program runs.
    EXPECT_FALSE(session.waitFor([&] { return session.display().mappedWindow(questionTitle).has_value(); }, 5000))
        << "the question came back after Return";
    EXPECT_TRUE(session.app().isRunning()) << "the default answer ended the program";
    EXPECT_FALSE(session.display().unlockPrompt().has_value());

    // Asked again; the person starts the keyring meanwhile (it unlocks the
    // login keyring at its start, as a desktop's login does).
    question = askedAtCtrlQ();
    ASSERT_FALSE(HasFailure()) << ScreenReader::describe(question).toStdString();
    QString error;
    ASSERT_TRUE(session.sandbox().startKeyring(&error)) << error.toStdString();
    expectEnded();
    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
    const std::optional<QJsonObject> vault = road.vaultInKeyring();
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->value(KeychainStore::actionTokenService)
                  .toObject()
                  .value(QStringLiteral("B0B0B0B0-1111-4222-8333-444444444444"))
                  .toString(),
              QStringLiteral("neuer-token"));
}

// The keyring service ran when the program started, and it read its key
// and connected; then the service went away (its daemon killed, nothing on
// the bus to start another). The person changes a popup button's token,
// which nothing can keep now. Nothing names a locked keyring or offers an
// unlock, which could show no prompt; Ctrl+Q asks in the words the program
// uses where no keyring service runs. The person starts GNOME Keyring
// again while it asks: the change goes into it, and the program ends.
class KeyringServiceGoneRoadTest : public NoKeyringServiceQuitRoadTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepare({.actions = {light()}, .keyringOnDemand = false}));
        if (skipReason)
            GTEST_SKIP() << skipReason->toStdString();
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
    }
};

TEST_F(KeyringServiceGoneRoadTest, ItSaysNoKeyringServiceRunsOffersNoUnlockAndTakesUpOneThatComesBack)
{
    const ScreenReader& reader = road.reader();
    const auto nodeSays = [](const QList<AccessibleNode>& nodes, const QString& part) {
        return std::any_of(nodes.cbegin(), nodes.cend(),
                           [&part](const AccessibleNode& node) { return node.name.contains(part); });
    };
    const auto saysLocked = [&](const QList<AccessibleNode>& nodes) {
        return nodeSays(nodes, QStringLiteral("gesperrt")) || nodeSays(nodes, QStringLiteral("Entsperre"));
    };
    QString error;
    ASSERT_TRUE(session.sandbox().stopKeyring(&error)) << error.toStdString();

    // Einstellungen › Kameras › the button's "Ändern": a new token, saved;
    // the keyring cannot take it.
    ASSERT_NO_FATAL_FAILURE(typeNewToken());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Sichern")));
    QList<AccessibleNode> seen;
    EXPECT_TRUE(reader.waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            return says(nodes, QStringLiteral("Der Schlüsselbund hat den Token nicht angenommen."));
        },
        &seen, 120000))
        << "the camera page shows:" << ScreenReader::describe(seen).toStdString()
        << session.diagnostics().toStdString();
    EXPECT_FALSE(saysLocked(seen)) << ScreenReader::describe(seen).toStdString();

    // The general settings and the status panel name no locked keyring and
    // offer no unlock: the key they read at the start is still at hand.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Allgemein"), QStringLiteral("push button")));
    ASSERT_TRUE(reader.waitFor(QStringLiteral("API-Schlüssel")).has_value());
    seen = reader.read();
    EXPECT_FALSE(saysLocked(seen)) << "the general settings show:" << ScreenReader::describe(seen).toStdString();
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_TRUE(reader.waitFor(QStringLiteral("Beenden")).has_value());
    seen = reader.read();
    EXPECT_FALSE(saysLocked(seen)) << "the status panel shows:" << ScreenReader::describe(seen).toStdString();
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Kameras"), QStringLiteral("push button")));

    // Ctrl+Q: the question says that no keyring service runs, what to
    // start, and offers no unlock.
    QList<AccessibleNode> question = askedAtCtrlQ();
    ASSERT_FALSE(HasFailure()) << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(nodeSays(question, QStringLiteral("Es läuft kein Schlüsselbund-Dienst")))
        << "the question shows:" << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(nodeSays(question, QStringLiteral("Paket „gnome-keyring“")))
        << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(nodeSays(question, QStringLiteral("Token des Buttons „Licht“ (Garten)")))
        << ScreenReader::describe(question).toStdString();
    EXPECT_FALSE(saysLocked(question)) << "an unlock is offered where nothing can unlock:"
                                       << ScreenReader::describe(question).toStdString();
    EXPECT_TRUE(says(question, QStringLiteral("Ohne sie beenden"))) << ScreenReader::describe(question).toStdString();
    AppSession::saveScreenshot(session.display().grab(QRect(0, 0, 1920, 1080)),
                               QStringLiteral("keyring-service-gone-question"));

    // The person starts the keyring again while it asks: the change goes
    // into it, and the program ends as asked.
    ASSERT_TRUE(session.sandbox().startKeyring(&error)) << error.toStdString();
    expectEnded();
    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
    EXPECT_FALSE(session.app().log().contains(QStringLiteral("secrets not stored before quitting")))
        << session.diagnostics().toStdString();
    const std::optional<QJsonObject> vault = road.vaultInKeyring();
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->value(KeychainStore::actionTokenService).toObject().value(lightId).toString(),
              QStringLiteral("neuer-token"));
}

// The relay's webhook token comes with a relay configuration into the
// settings file; the start moves it into the keyring, without anyone
// opening the settings.
TEST(RelayTokenRoadTest, TheRelayTokenLeavesTheSettingsFileAtTheStart)
{
    if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    QString error;
    ASSERT_TRUE(sandbox.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(
        session.seed(sandbox.configured({}, {{QStringLiteral("relayWebhookToken"), relayWebhookToken}}), &error))
        << error.toStdString();
    ASSERT_EQ(relayTokenInSettingsFile(session), relayWebhookToken.toUtf8());
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();

    EXPECT_TRUE(session.waitFor([&] { return !relayTokenInSettingsFile(session).has_value(); }))
        << "the relay's token is still in the settings file" << session.diagnostics().toStdString();
    const std::optional<QJsonObject> vault = DesktopRoad(session).vaultInKeyring();
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->value(AppConfig::relayWebhookTokenService).toObject().value(AppConfig::relayTokenAccount),
              relayWebhookToken);
}

// What the person answers when "Beenden" asks about the change the
// keyring has not taken; or the session ends the program (SIGTERM), which
// asks nothing.
enum class AtQuit { nothingAsked, quitWithout, unlock, sessionEnds };

// How a token change meets a keyring locked while the program runs.
struct LockedWriteCase {
    const char* name;
    // The person cancels the keyring's prompt; else leaves it open.
    bool cancel;
    // The keyring is unlocked before "Beenden": by another program's
    // prompt after the cancel, else by the keyring's own unlock while the
    // program's prompt is still open.
    bool unlock;
    AtQuit atQuit;
};

// The real program runs with the keyring open; the desktop locks it (a
// screen lock, a while without use), and the person then changes a popup
// button's token and quits with "Beenden".
class LockedWriteRoadTest
    : public ::testing::TestWithParam<LockedWriteCase>
    , protected KeyringDesktopTest {
protected:
    inline static const QString buttonId = QStringLiteral("B0B0B0B0-1111-4222-8333-444444444444");

    void SetUp() override
    {
        CameraAction light;
        light.id = QUuid::fromString(buttonId);
        light.title = QStringLiteral("Licht");
        light.url = QStringLiteral("https://127.0.0.1:9/licht");
        light.bearerToken = QStringLiteral("alter-token");
        ASSERT_NO_FATAL_FAILURE(prepare({.actions = {light}}));
        if (skipReason)
            GTEST_SKIP() << skipReason->toStdString();
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
    }

    inline static const QString questionTitle = QStringLiteral("Änderungen nicht gespeichert");

    // "Beenden" in the status panel; the program asks in a dialog of its
    // own, naming the button whose token the keyring has not taken.
    void askedAtQuit()
    {
        ASSERT_NO_FATAL_FAILURE(openPanel());
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Beenden")));
        ASSERT_TRUE(session.waitForWindow(questionTitle).has_value())
            << "no question at \"Beenden\"" << session.diagnostics().toStdString();
        QList<AccessibleNode> question;
        EXPECT_TRUE(road.reader().waitUntil(
            [](const QList<AccessibleNode>& nodes) {
                return std::any_of(nodes.cbegin(), nodes.cend(), [](const AccessibleNode& node) {
                    return node.name.contains(QStringLiteral("Token des Buttons „Licht“ (Garten)"));
                });
            },
            &question))
            << "the question shows:" << ScreenReader::describe(question).toStdString();
        EXPECT_TRUE(session.app().isRunning()) << "the program ended without asking";
    }

    // The button's token as the keyring holds it.
    QString tokenInKeyring() const
    {
        const std::optional<QJsonObject> vault = road.vaultInKeyring();
        return vault ? vault->value(KeychainStore::actionTokenService).toObject().value(buttonId).toString()
                     : QStringLiteral("<keyring not readable>");
    }
};

TEST_P(LockedWriteRoadTest, QuittingDoesNotWaitForTheKeyringAndAnUnlockLetsTheChangeThrough)
{
    const LockedWriteCase& c = GetParam();
    const ScreenReader& reader = road.reader();
    QString error;
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();

    // Einstellungen › Kameras › the button's "Ändern": a new token, saved.
    ASSERT_NO_FATAL_FAILURE(typeNewToken());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Sichern")));

    // The keyring asks to be unlocked. Its prompter is a program of its
    // own, slow to come on a busy desktop: every wait on it is generous.
    ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }, 120000))
        << "no unlock prompt" << session.diagnostics().toStdString();
    const QString refused = QStringLiteral("Der Schlüsselbund hat den Token nicht angenommen.");
    if (c.cancel) {
        ASSERT_TRUE(road.answerUnlockPrompt(QString(), QStringLiteral("Escape"))) << "the prompt did not go";
        EXPECT_TRUE(reader.waitFor(refused, {}, 120000).has_value())
            << ScreenReader::describe(reader.read()).toStdString();
    }
    QProcess other;
    if (c.unlock && c.cancel) {
        ASSERT_NO_FATAL_FAILURE(unlockInAnotherProgram(other));
    } else if (c.unlock) {
        // The keyring's own manager unlocks it, while the program's prompt
        // still waits: that prompt has nothing left to ask.
        ASSERT_TRUE(session.sandbox().unlockKeyring(&error)) << error.toStdString();
        EXPECT_TRUE(session.waitFor([&] { return !session.display().unlockPrompt().has_value(); }, 120000))
            << "the program's prompt stayed after the keyring was unlocked" << session.diagnostics().toStdString();
    }
    if (c.unlock) {
        // The change the keyring kept out goes in now, before any quit.
        EXPECT_TRUE(session.waitFor([&] { return tokenInKeyring() == QStringLiteral("neuer-token"); }, 120000))
            << tokenInKeyring().toStdString() << session.diagnostics().toStdString();
        EXPECT_TRUE(reader.waitUntil([&](const QList<AccessibleNode>& nodes) { return !says(nodes, refused); }, nullptr,
                                     120000))
            << ScreenReader::describe(reader.read()).toStdString();
    }

    if (c.atQuit == AtQuit::sessionEnds) {
        // Ended below, as the session ends it: promptly, without a question.
    } else if (c.atQuit == AtQuit::nothingAsked) {
        // "Beenden": the process ends without showing the keyring's prompt
        // once more; one still open goes with it, as a cancelled one, and
        // the keyring's daemon, which holds every secret of the session,
        // runs on.
        bool promptWhileQuitting = false;
        ASSERT_NO_FATAL_FAILURE(quitFromPanel(&promptWhileQuitting));
        EXPECT_FALSE(promptWhileQuitting) << "quitting asked the keyring again, with nobody to answer";
    } else {
        // "Beenden" asks first, naming the change the keyring has not
        // taken; "Abbrechen" leaves the program running.
        ASSERT_NO_FATAL_FAILURE(askedAtQuit());
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Abbrechen"), QStringLiteral("push button")));
        EXPECT_TRUE(session.waitFor([&] { return !session.display().mappedWindow(questionTitle).has_value(); }))
            << "the question stayed after \"Abbrechen\"";
        EXPECT_TRUE(session.app().isRunning()) << "\"Abbrechen\" ended the program";
        ASSERT_NO_FATAL_FAILURE(askedAtQuit());
        if (c.atQuit == AtQuit::quitWithout) {
            ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Ohne sie beenden"), QStringLiteral("push button")));
        } else {
            // "Entsperren …": the change is written once the keyring is
            // unlocked, and the program ends.
            ASSERT_NO_FATAL_FAILURE(unlockAtQuit());
        }
        expectEnded();
    }
    EXPECT_TRUE(session.waitFor([&] { return !session.display().unlockPrompt().has_value(); }, 60000))
        << "the unlock prompt stayed after the program ended" << session.diagnostics().toStdString();
    EXPECT_TRUE(session.sandbox().keyringDaemonAnswers()) << "the keyring's daemon ended with the program";
    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
    const bool stored = c.unlock || c.atQuit == AtQuit::unlock;
    const bool lost = session.app().log().contains(QStringLiteral("secrets not stored before quitting"));
    EXPECT_EQ(lost, !stored) << session.diagnostics().toStdString();
    EXPECT_EQ(session.app().log().contains(QStringLiteral("asking before quitting")),
              c.atQuit == AtQuit::quitWithout || c.atQuit == AtQuit::unlock);

    if (!session.sandbox().keyringUnlocked()) {
        // The keyring keeps what it held; nothing was half written.
        ASSERT_TRUE(session.sandbox().unlockKeyring(&error)) << error.toStdString();
    }
    EXPECT_EQ(tokenInKeyring(), stored ? QStringLiteral("neuer-token") : QStringLiteral("alter-token"));
    other.waitForFinished(10000);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, LockedWriteRoadTest,
    ::testing::Values(LockedWriteCase{"PromptCancelled", true, false, AtQuit::quitWithout},
                      LockedWriteCase{"PromptCancelledThenUnlockedAtQuit", true, false, AtQuit::unlock},
                      LockedWriteCase{"PromptCancelledThenTheSessionEnds", true, false, AtQuit::sessionEnds},
                      LockedWriteCase{"PromptCancelledThenUnlockedElsewhere", true, true, AtQuit::nothingAsked},
                      LockedWriteCase{"PromptOpenWhileTheKeyringIsUnlocked", false, true, AtQuit::nothingAsked}),
    keyringCaseName<LockedWriteCase>);

// The keyring's prompter (gcr-prompter), started through the bus and held
// still: the prompts the keyring is asked for meanwhile wait in its queue
// in the order they were asked, and the first of them shows once it goes
// on. The keyring gives up on a prompter that does not answer for 25 s, so
// it is held only for a few steps. It counts the prompts asked for on the
// bus meanwhile (by anyone).
class HeldPrompter {
public:
    explicit HeldPrompter(const DesktopSandbox& sandbox)
        : m_name(QStringLiteral("nevrel-e2e-prompter-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(QDBusConnection::connectToBus(sandbox.busAddress(), m_name))
    {
        m_monitor.setProcessEnvironment(sandbox.environment());
        m_monitor.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--address"), sandbox.busAddress(),
             QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'")});
    }
    ~HeldPrompter()
    {
        release();
        m_monitor.kill();
        m_monitor.waitForFinished(5000);
        QDBusConnection::disconnectFromBus(m_name);
    }
    HeldPrompter(const HeldPrompter&) = delete;
    HeldPrompter& operator=(const HeldPrompter&) = delete;

    // Counts the prompts asked for from now on, without holding the
    // prompter.
    bool watch(QString* error)
    {
        if (!m_monitor.waitForStarted(10000)) {
            *error = QStringLiteral("dbus-monitor did not start");
            return false;
        }
        // The monitor is in place once its connection has given up its own
        // name, as a monitor does.
        if (!AppSession::waitFor([&] { return promptsAsked() >= 0 && m_seen.contains("member=NameLost"); }, 10000)) {
            *error = QStringLiteral("dbus-monitor did not begin");
            return false;
        }
        return true;
    }

    bool hold(QString* error)
    {
        if (!watch(error))
            return false;
        const QString prompter = QStringLiteral("org.gnome.keyring.SystemPrompter");
        const QDBusReply<void> started = m_bus.interface()->startService(prompter);
        const QDBusReply<uint> pid = m_bus.interface()->servicePid(prompter);
        if (!started.isValid() || !pid.isValid() || pid.value() == 0) {
            *error = QStringLiteral("the keyring's prompter did not start: ") + started.error().message();
            return false;
        }
        m_pid = pid_t(pid.value());
        return ::kill(m_pid, SIGSTOP) == 0;
    }
    void release()
    {
        if (m_pid > 0)
            ::kill(std::exchange(m_pid, 0), SIGCONT);
    }

    // The prompts asked for since the monitor started.
    int promptsAsked()
    {
        m_seen += m_monitor.readAllStandardOutput();
        return int(m_seen.count("member=Prompt"));
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    QProcess m_monitor;
    QByteArray m_seen;
    pid_t m_pid = 0;
};

// The keyring is locked while the program runs. Another program asks for
// the keyring's unlock prompt just before the program does (a token the
// person saves), and neither prompt shows before both were asked for: the
// keyring shows the other program's first, the program's waits behind it.
// The window that shows cannot be told from the program's own (the keyring
// names no caller, and its service cannot take a prompt down without
// ending itself), and the program's own must not outlive it. The session
// ends the program: no prompt is left on the screen, not the one that
// showed and not the program's behind it, and the keyring's daemon runs on.
TEST_F(LockedWriteRoadTest, QuittingWhileItsPromptWaitsBehindAnotherLeavesNoPromptOfItsOwn)
{
    const ScreenReader& reader = road.reader();
    QString error;
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();

    // Einstellungen › Kameras › the button's "Ändern": a new token, not
    // saved yet.
    ASSERT_NO_FATAL_FAILURE(typeNewToken());
    const std::optional<AccessibleNode> save = reader.waitFor(QStringLiteral("Sichern"), {}, 120000);
    ASSERT_TRUE(save.has_value()) << ScreenReader::describe(reader.read()).toStdString();

    // The other program asks first, then the program; neither prompt shows
    // before both were asked for.
    HeldPrompter prompter(session.sandbox());
    ASSERT_TRUE(prompter.hold(&error)) << error.toStdString();
    QProcess other;
    other.setProcessEnvironment(session.sandbox().environment());
    other.start(QStringLiteral("secret-tool"),
                {QStringLiteral("lookup"), QStringLiteral("server"), KeychainStore::secretsService,
                 QStringLiteral("user"), KeychainStore::secretsAccount});
    ASSERT_TRUE(session.waitFor([&] { return prompter.promptsAsked() == 1; }, 20000))
        << "the other program did not ask";
    ASSERT_TRUE(session.display().click(save->centre()));
    ASSERT_TRUE(session.waitFor([&] { return prompter.promptsAsked() == 2; }, 20000))
        << "the program did not ask" << session.diagnostics().toStdString();
    ASSERT_FALSE(session.display().unlockPrompt().has_value());
    prompter.release();
    ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }, 120000))
        << "no unlock prompt" << session.diagnostics().toStdString();

    // The session ends the program while that prompt shows (it holds the
    // keyboard and the pointer: nothing of the program can be pressed
    // meanwhile).
    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.waitFor([&] { return !session.display().unlockPrompt().has_value(); }, 10000))
        << "an unlock prompt stayed after the program ended" << session.diagnostics().toStdString();
    // Nor does the program's show a while later.
    EXPECT_FALSE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }, 5000))
        << "an unlock prompt showed after the program ended";
    EXPECT_TRUE(session.sandbox().keyringDaemonAnswers()) << "the keyring's daemon ended with the program";
    EXPECT_FALSE(session.sandbox().keyringUnlocked());
    other.waitForFinished(10000);
}

// The keyring is locked while the program runs. The program asks for the
// keyring's unlock prompt (a token the person saves), and another program
// asks right after it: the program's prompt shows, the other's waits behind
// it. The session ends the program: its prompt goes with it, and the other
// program's, which shows then, stays until the person answers it.
TEST_F(LockedWriteRoadTest, QuittingTakesItsPromptAndLeavesTheOneAskedForAfterIt)
{
    QString error;
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(typeNewToken());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Sichern")));
    std::optional<ScreenWindow> ours;
    ASSERT_TRUE(session.waitFor(
        [&] {
            ours = session.display().unlockPrompt();
            return ours.has_value();
        },
        120000))
        << "no unlock prompt" << session.diagnostics().toStdString();

    HeldPrompter asked(session.sandbox());
    ASSERT_TRUE(asked.watch(&error)) << error.toStdString();
    QProcess other;
    other.setProcessEnvironment(session.sandbox().environment());
    other.start(QStringLiteral("secret-tool"),
                {QStringLiteral("lookup"), QStringLiteral("server"), KeychainStore::secretsService,
                 QStringLiteral("user"), KeychainStore::secretsAccount});
    ASSERT_TRUE(session.waitFor([&] { return asked.promptsAsked() == 1; }, 20000)) << "the other program did not ask";

    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
    std::optional<ScreenWindow> after;
    ASSERT_TRUE(session.waitFor(
        [&] {
            after = session.display().unlockPrompt();
            return after.has_value() && after->id != ours->id;
        },
        60000))
        << "the other program's prompt did not show" << session.diagnostics().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectOtherPromptStays(other, after->id));
}

// Another program asks for the keyring's unlock prompt, and the person
// starts the program while that prompt shows: the program does not ask too
// (the other program's unlock is its too). The session ends the program:
// the other program's prompt stays, and the other program gets its secret
// once the person answers it.
class AnotherProgramsPromptRoadTest
    : public ::testing::Test
    , protected KeyringDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepare());
        if (skipReason)
            GTEST_SKIP() << skipReason->toStdString();
    }
};

TEST_F(AnotherProgramsPromptRoadTest, StartedWhileItShowsTheProgramLeavesItOnScreenAtQuit)
{
    QString error;
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
    QProcess other;
    other.setProcessEnvironment(session.sandbox().environment());
    other.start(QStringLiteral("secret-tool"),
                {QStringLiteral("lookup"), QStringLiteral("server"), KeychainStore::secretsService,
                 QStringLiteral("user"), KeychainStore::secretsAccount});
    std::optional<ScreenWindow> shown;
    ASSERT_TRUE(session.waitFor(
        [&] {
            shown = session.display().unlockPrompt();
            return shown.has_value();
        },
        120000))
        << "the other program's prompt did not show" << session.diagnostics().toStdString();

    ASSERT_NO_FATAL_FAILURE(launch());
    // The program reads the keyring and finds it locked, without asking.
    ASSERT_TRUE(session.waitFor(
        [&] { return !session.app().linesWith(QStringLiteral("Keychain read failed (-25308)")).isEmpty(); }, 120000))
        << session.diagnostics().toStdString();

    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectOtherPromptStays(other, shown->id));
}

// The keyring is locked at the start (its prompt cancelled), and the person
// imports a settings file that names another console, quits, and starts
// again in a new session with the keyring open. The stored API key was
// entered for the first console: it is never sent to the file's console,
// not when the person then picks cameras "Aus Protect" and trusts that
// console's certificate either.
class ImportedConsoleRoadTest
    : public ::testing::Test
    , protected KeyringDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepare());
        if (skipReason)
            GTEST_SKIP() << skipReason->toStdString();
        // Another console, as a capture server standing in for the one the
        // file names: it records every request with its headers.
        ASSERT_TRUE(otherConsole.listen());
        otherConsole.setCameras(RoadSandbox::served({RoadSandbox::pool}, RoadSandbox::deadStream));
    }

    // A settings file as another installation exports it, naming the other
    // console.
    QString otherConsoleFile()
    {
        const QJsonObject settings{{QStringLiteral("mappings"), QJsonArray{gardenCamera()}},
                                   {QStringLiteral("defaultPosition"), QStringLiteral("topRight")},
                                   {QStringLiteral("edgeMargin"), 16},
                                   {QStringLiteral("autoCloseTimeout"), 30},
                                   {QStringLiteral("screenTarget"), QStringLiteral("main")},
                                   {QStringLiteral("launchAtLogin"), false},
                                   {QStringLiteral("protectHost"), otherConsole.address()}};
        const QString path = session.sandbox().home() + QStringLiteral("/ferienhaus.json");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(
                QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("settings"), settings}})
                    .toJson());
        return path;
    }

    // Einstellungen › Allgemein › "Importieren …": that file, confirmed.
    void importOtherConsoleFile()
    {
        const ScreenReader& reader = road.reader();
        ASSERT_NO_FATAL_FAILURE(openPanel());
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Importieren …")));
        ASSERT_TRUE(reader.waitFor(QStringLiteral("Öffnen")).has_value())
            << ScreenReader::describe(reader.read()).toStdString();
        ASSERT_TRUE(session.display().keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
        ASSERT_TRUE(session.display().type(otherConsoleFile()));
        ASSERT_TRUE(session.display().keys({QStringLiteral("Return")}));
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Importieren"), QStringLiteral("push button")));
    }

    LoopbackConsole otherConsole;
};

TEST_F(ImportedConsoleRoadTest, TheStoredKeyNeverGoesToTheConsoleOfAFileImportedWhileTheKeyringWasLocked)
{
    const ScreenReader& reader = road.reader();
    QString error;
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(cancelUnlockPrompt());

    ASSERT_NO_FATAL_FAILURE(importOtherConsoleFile());
    // The person is told what became of the key.
    QList<AccessibleNode> notice;
    const bool told = reader.waitUntil(
        [](const QList<AccessibleNode>& nodes) {
            return std::any_of(nodes.cbegin(), nodes.cend(), [](const AccessibleNode& node) {
                return node.name.contains(QStringLiteral("gesperrten Schlüsselbund"));
            });
        },
        &notice);
    EXPECT_TRUE(told) << "after the import the screen shows:" << ScreenReader::describe(notice).toStdString();
    if (told) {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("OK")));
    }
    ASSERT_NO_FATAL_FAILURE(quitFromPanel());

    // A new session: the keyring is unlocked at the login.
    ASSERT_TRUE(session.sandbox().unlockKeyring(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Allgemein")));
    EXPECT_TRUE(reader.waitFor(QStringLiteral("nicht hinterlegt")).has_value())
        << "the general settings show:" << ScreenReader::describe(reader.read()).toStdString();

    // Kameras › "Kamera hinzufügen …": cameras "Aus Protect" are offered
    // only with a key for this console. Where they are, the person takes
    // them and trusts the console's certificate, as the wizard asks.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Kameras")));
    const std::optional<AccessibleNode> add = reader.waitFor(QStringLiteral("Kamera hinzufügen …"));
    ASSERT_TRUE(add.has_value()) << ScreenReader::describe(reader.read()).toStdString();
    const QString fromConsole = QStringLiteral("Aus Protect wählen …");
    const QList<AccessibleNode> menu = reader.readMenuAt(add->centre(), 1, fromConsole);
    ASSERT_FALSE(menu.isEmpty()) << "no menu under \"Kamera hinzufügen …\"";
    if (says(menu, fromConsole)) {
        const std::optional<ScreenWindow> trust = session.waitForWindow(WizardDriver::trustTitle);
        if (trust && session.display().focus(trust->id) && session.display().keys({QStringLiteral("Return")}))
            session.waitFor([&] { return otherConsole.requestsWithKey(storedApiKey.toUtf8()) > 0; });
    }
    EXPECT_FALSE(says(menu, fromConsole)) << "the menu offers:" << ScreenReader::describe(menu).toStdString();
    EXPECT_EQ(otherConsole.requestsWithKey(storedApiKey.toUtf8()), 0)
        << "the key went to the console the imported file names";
    EXPECT_EQ(console.requestsWithKey(storedApiKey.toUtf8()), 0) << "the first console is not the one set up now";
    // Nothing of the key in the log either.
    EXPECT_FALSE(session.app().log().contains(storedApiKey));
}

// The keyring is open at the start and locked while the program runs; the
// person imports the file naming another console and cancels the keyring's
// prompt. The notice says the key is still in the locked keyring (nothing
// claims it was removed). "Beenden" does not count its removal among what
// is lost, and asks nothing: the next start that reads the keyring removes
// the key.
TEST_F(ImportedConsoleRoadTest, AKeyRemovalTheLockedKeyringRefusedIsToldAndMadeAtTheNextStart)
{
    const ScreenReader& reader = road.reader();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
    QString error;
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(importOtherConsoleFile());
    ASSERT_NO_FATAL_FAILURE(cancelUnlockPrompt());

    const auto nodeSays = [](const QList<AccessibleNode>& nodes, const QString& part) {
        return std::any_of(nodes.cbegin(), nodes.cend(),
                           [&part](const AccessibleNode& node) { return node.name.contains(part); });
    };
    QList<AccessibleNode> notice;
    const bool told = reader.waitUntil(
        [&](const QList<AccessibleNode>& nodes) { return nodeSays(nodes, QStringLiteral("Konsole (")); }, &notice);
    EXPECT_TRUE(told) << "after the import the screen shows:" << ScreenReader::describe(notice).toStdString();
    EXPECT_TRUE(nodeSays(notice, QStringLiteral("gesperrten Schlüsselbund")))
        << ScreenReader::describe(notice).toStdString();
    EXPECT_FALSE(nodeSays(notice, QStringLiteral("API-Schlüssel und das bestätigte Zertifikat wurden entfernt")))
        << "the key is still in the keyring";
    if (told) {
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("OK")));
    }

    // "Beenden": nothing is lost, nothing asked.
    bool promptWhileQuitting = false;
    ASSERT_NO_FATAL_FAILURE(quitFromPanel(&promptWhileQuitting));
    EXPECT_FALSE(promptWhileQuitting);
    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
    EXPECT_FALSE(session.app().log().contains(QStringLiteral("asking before quitting")))
        << "\"Beenden\" asked about the key's removal";

    // A new session: the keyring is unlocked at the login, and the start
    // removes the key of the console the import left.
    ASSERT_TRUE(session.sandbox().unlockKeyring(&error)) << error.toStdString();
    std::optional<QJsonObject> vault = road.vaultInKeyring();
    ASSERT_TRUE(vault.has_value());
    ASSERT_TRUE(vault->contains(KeychainStore::apiKeyService)) << "the locked keyring took the removal after all";
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(session.waitFor(
        [&] {
            vault = road.vaultInKeyring();
            return !(vault && vault->contains(KeychainStore::apiKeyService));
        },
        120000))
        << "the old console's key is still in the keyring" << session.diagnostics().toStdString();
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Allgemein")));
    EXPECT_TRUE(reader.waitFor(QStringLiteral("nicht hinterlegt")).has_value())
        << "the general settings show:" << ScreenReader::describe(reader.read()).toStdString();
    EXPECT_EQ(otherConsole.requestsWithKey(storedApiKey.toUtf8()), 0);
}

// A profile an older version left: it imported a file naming another
// console while the keyring was locked, kept the key without the console it
// was entered for, and took the file's address.
struct OlderVersionImport {
    const char* name;
    // The person trusted the file's console's certificate later.
    bool trustedLater;
    // That version noted the addresses of the buttons and rules before the
    // import (versions before that note did not).
    bool addressesNoted;
};

class OlderVersionImportRoadTest
    : public ReadRoadTest
    , public ::testing::WithParamInterface<OlderVersionImport> { };

// The first start with the keyring open cannot tell whose key it is: it
// never sends it to the file's console, not when the person then picks
// cameras "Aus Protect" and trusts that console's certificate either, and
// asks for the key again.
TEST_P(OlderVersionImportRoadTest, AKeyWhoseConsoleCannotBeToldIsAskedForAgainAndNeverSent)
{
    const OlderVersionImport& c = GetParam();
    QString error;
    ASSERT_TRUE(sandbox.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(road.prepareDesktop(&error)) << error.toStdString();
    LoopbackConsole& first = sandbox.console();
    LoopbackConsole other;
    ASSERT_TRUE(other.listen());
    other.setCameras(RoadSandbox::served({RoadSandbox::pool}, RoadSandbox::deadStream));
    QJsonObject imported{{QStringLiteral("consoleHost"), other.address()},
                         {QStringLiteral("addressesNoted"), c.addressesNoted}};
    if (c.trustedLater)
        imported.insert(QStringLiteral("fingerprint"), other.fingerprint());
    ASSERT_TRUE(session.seed(QJsonObject{{QStringLiteral("consoleHost"), first.address()},
                                         {QStringLiteral("apiKey"), storedApiKey},
                                         {QStringLiteral("ranBefore"), true},
                                         {QStringLiteral("mappings"), QJsonArray{gardenCamera()}},
                                         {QStringLiteral("olderVersionImport"), imported}},
                             &error))
        << error.toStdString();
    ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();

    // Einstellungen › Allgemein: no key is stored for this console.
    const ScreenReader& reader = road.reader();
    ASSERT_TRUE(road.openPanel(&error)) << error.toStdString();
    ASSERT_TRUE(road.press(QStringLiteral("Einstellungen …"), &error)) << error.toStdString();
    ASSERT_TRUE(road.press(QStringLiteral("Allgemein"), &error)) << error.toStdString();
    EXPECT_TRUE(reader.waitFor(QStringLiteral("nicht hinterlegt")).has_value())
        << "the general settings show:" << ScreenReader::describe(reader.read()).toStdString();

    // Kameras › "Kamera hinzufügen …": cameras "Aus Protect" are offered
    // only with a key for this console. Where they are, the person takes
    // them and trusts the console's certificate, as the wizard asks.
    ASSERT_TRUE(road.press(QStringLiteral("Kameras"), &error)) << error.toStdString();
    const std::optional<AccessibleNode> add = reader.waitFor(QStringLiteral("Kamera hinzufügen …"));
    ASSERT_TRUE(add.has_value()) << ScreenReader::describe(reader.read()).toStdString();
    const QString fromConsole = QStringLiteral("Aus Protect wählen …");
    const QList<AccessibleNode> menu = reader.readMenuAt(add->centre(), 1, fromConsole);
    ASSERT_FALSE(menu.isEmpty()) << "no menu under \"Kamera hinzufügen …\"";
    if (says(menu, fromConsole)) {
        const std::optional<ScreenWindow> trust = session.waitForWindow(WizardDriver::trustTitle);
        if (trust && session.display().focus(trust->id) && session.display().keys({QStringLiteral("Return")}))
            session.waitFor([&] { return other.requestsWithKey(storedApiKey.toUtf8()) > 0; });
    }
    EXPECT_FALSE(says(menu, fromConsole)) << "the menu offers:" << ScreenReader::describe(menu).toStdString();
    // The console the settings name hears nothing with the key, also a
    // while later, after the program's first connection attempts.
    EXPECT_FALSE(session.waitFor([&] { return other.requestsWithKey(storedApiKey.toUtf8()) > 0; }, 20000))
        << "the key went to the console of the imported file";
    EXPECT_EQ(first.requestsWithKey(storedApiKey.toUtf8()), 0);

    // The key is asked for again: nothing of it is left for the next start.
    session.quit();
    ASSERT_TRUE(session.sandbox().keyringUnlocked());
    const std::optional<QJsonObject> vault = road.vaultInKeyring();
    EXPECT_FALSE(vault && vault->contains(KeychainStore::apiKeyService)) << "the key whose console is unknown stayed";
    ASSERT_TRUE(session.launch(&error, ScreenReader::environment())) << error.toStdString();
    EXPECT_FALSE(session.waitFor([&] { return other.requestsWithKey(storedApiKey.toUtf8()) > 0; }, 10000))
        << "the key went to the console of the imported file at the second start";
    EXPECT_FALSE(session.app().log().contains(storedApiKey));
}

INSTANTIATE_TEST_SUITE_P(Profiles, OlderVersionImportRoadTest,
                         ::testing::Values(OlderVersionImport{"TrustedLater", true, true},
                                           // A version from before the note of the addresses; the
                                           // file's console was never trusted.
                                           OlderVersionImport{"NeitherNotedNorTrusted", false, false}),
                         keyringCaseName<OlderVersionImport>);

} // namespace
