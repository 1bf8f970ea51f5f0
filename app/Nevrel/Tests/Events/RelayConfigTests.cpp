/*
 * Checks how the relay's addresses and its token are put together: the webhook URL, the host
 * settings over the build's defaults, the server URL, the socket address with its query, and the
 * environment through which the client reads them. The address cases compare a result with a
 * literal text, and refused input shows up as nullopt or as an empty string. Settings live in an
 * in-memory store that each call is given. The last test works on a keychain shared through static
 * functions, so it restarts that before and after itself.
 */
#include "Platform/MemoryUserDefaults.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/AppConfig.h"
#include "Support/TestKeychain.h"

#include "Support/FakeSecretBackend.h"

#include "TestEventLoop.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString installationId = QStringLiteral("0123456789abcdef0123456789abcdef");

TEST(AppConfigTest, WebhookURLJoinsHostPortPathIdAndSlug)
{
    struct Case {
        QString host;
        QString slug;
        QString expected;
    };
    const Case cases[] = {
        {"relay.example.net", "", "http://relay.example.net:3847/webhook/" + installationId + "/<WEBHOOK-SLUG>"},
        {"relay.example.net", "abc", "http://relay.example.net:3847/webhook/" + installationId + "/abc"},
        // The slug is used exactly as given: not trimmed, not encoded.
        {"relay.example.net", " front door ",
         "http://relay.example.net:3847/webhook/" + installationId + "/ front door "},
        {"  10.0.0.5 ", "x", "http://10.0.0.5:3847/webhook/" + installationId + "/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppConfig::webhookURL(installationId, c.slug, c.host), std::optional<QString>(c.expected))
            << c.host.toStdString() << " / " << c.slug.toStdString();
    }
}

TEST(AppConfigTest, RelayHostsAreUserSettingsOverBuildDefaults)
{
    MemoryUserDefaults defaults;
    EXPECT_EQ(AppConfig::relayHost(defaults), AppConfig::defaultRelayHost());
    EXPECT_EQ(AppConfig::webhookHost(defaults), AppConfig::defaultWebhookHost());

    // The blanks are gone when the host is read back, and the port stays part of it, so the server
    // address below keeps :8443.
    EXPECT_TRUE(AppConfig::setRelayHost(defaults, QStringLiteral("  relay.example.net:8443 ")));
    EXPECT_TRUE(AppConfig::setWebhookHost(defaults, QStringLiteral("hooks.example.net")));
    EXPECT_EQ(AppConfig::relayHost(defaults), "relay.example.net:8443");
    EXPECT_EQ(AppConfig::webhookHost(defaults), "hooks.example.net");
    EXPECT_EQ(AppConfig::serverURL(AppConfig::relayHost(defaults)), "wss://relay.example.net:8443/ws");

    // A blank host removes the setting: the build default applies again.
    EXPECT_TRUE(AppConfig::setRelayHost(defaults, QStringLiteral("   ")));
    EXPECT_FALSE(defaults.contains(AppConfig::relayHostKey));
    EXPECT_EQ(AppConfig::relayHost(defaults), AppConfig::defaultRelayHost());

    // From here on the store rejects writes: the setter has to report false, and the webhook host
    // set earlier has to stay in force.
    defaults.refuseWrites = true;
    EXPECT_FALSE(AppConfig::setWebhookHost(defaults, QStringLiteral("other.example.net")));
    EXPECT_EQ(AppConfig::webhookHost(defaults), "hooks.example.net");
}

TEST(AppConfigTest, WebhookURLNeedsAPlainHost)
{
    for (const QString& host : {QString(), QStringLiteral("   "), QStringLiteral("http://relay.example.net"),
                                QStringLiteral("relay.example.net/x"), QStringLiteral("user@relay")}) {
        EXPECT_EQ(AppConfig::webhookURL(installationId, QStringLiteral("abc"), host), std::nullopt)
            << host.toStdString();
    }
}

TEST(AppConfigTest, ServerURLIsTheRelaysWebSocketPath)
{
    EXPECT_EQ(AppConfig::serverURL(QStringLiteral("relay.example.net")), QStringLiteral("wss://relay.example.net/ws"));
    EXPECT_EQ(AppConfig::serverURL(QStringLiteral(" relay.example.net:8443\n")),
              QStringLiteral("wss://relay.example.net:8443/ws"));
    // An empty string stands for "no address" here, not nullopt; makeURL refuses an empty address
    // in turn.
    EXPECT_EQ(AppConfig::serverURL(QStringLiteral("  ")), QString());
}

TEST(AppConfigTest, ShortVersionFallsBackWithoutAnApplicationVersion)
{
    // The application version belongs to the whole process, so it is put back at the end for tests
    // that run later.
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AppConfig::shortVersion(), QStringLiteral("1.0.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    EXPECT_EQ(AppConfig::shortVersion(), QStringLiteral("2.3.4"));
    QCoreApplication::setApplicationVersion(before);
}

TEST(RelayAddressTest, AppendsUidAndVersionToTheServerAddress)
{
    const auto url = WebSocketClient::makeURL(QStringLiteral("  wss://relay.example.net/ws \n"), installationId,
                                              QStringLiteral("1f2892e3-7fda-4b29-91ef-b4e5312d5bc9"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(),
              "wss://relay.example.net/ws?uid=" + installationId + "&v=1f2892e3-7fda-4b29-91ef-b4e5312d5bc9");

    // Query items already there are kept, in front of the two.
    const auto withQuery = WebSocketClient::makeURL(QStringLiteral("wss://relay.example.net:9/ws?room=a"),
                                                    installationId, QStringLiteral("v1"));
    ASSERT_TRUE(withQuery);
    const QUrlQuery query(*withQuery);
    EXPECT_EQ(query.queryItems(),
              (QList<QPair<QString, QString>>{{"room", "a"}, {"uid", installationId}, {"v", "v1"}}));
    EXPECT_EQ(withQuery->port(), 9);
}

TEST(RelayAddressTest, RefusesAddressesThatWouldNotCarryTheTokenOverTls)
{
    for (const QString& address : {QString(), QStringLiteral("ws://relay.example.net/ws"),
                                   QStringLiteral("https://relay.example.net/ws"), QStringLiteral("wss:///ws"),
                                   QStringLiteral("relay.example.net/ws"), QStringLiteral("wss://relay example/ws")}) {
        EXPECT_EQ(WebSocketClient::makeURL(address, installationId, QStringLiteral("v1")), std::nullopt)
            << address.toStdString();
    }
}

TEST(RelayEnvironmentTest, TheTokenIsTheKeychainSecretOfTheRelay)
{
    TestEventLoop::ensureApplication();
    TestKeychain::restart(std::make_shared<FakeSecretBackend>());
    MemoryUserDefaults defaults;
    KeychainSecretStore secrets(TestKeychain::keyring());
    // Loading finishes through the event loop, so the test waits for the ready state before it
    // reads or sets a secret.
    secrets.load();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));
    // Token, id and server address are functions, so changes made to secrets and defaults after
    // this line show up in later calls; the version is a plain value.
    const auto env = WebSocketClient::Environment::standard(defaults, secrets, [] { return installationId; });
    EXPECT_EQ(env.token(), std::nullopt);

    ASSERT_TRUE(secrets.set(QStringLiteral("relay-secret"), QStringLiteral("com.quillory.Nevrel.relay-token"),
                            QStringLiteral("default")));
    EXPECT_EQ(env.token(), std::optional<QString>(QStringLiteral("relay-secret")));
    EXPECT_EQ(env.installationId(), installationId);
    EXPECT_EQ(env.version, AppConfig::buildIdentifier());
    EXPECT_EQ(env.serverURL(), AppConfig::serverURL());
    ASSERT_TRUE(AppConfig::setRelayHost(defaults, QStringLiteral("relay.example.net")));
    EXPECT_EQ(env.serverURL(), QStringLiteral("wss://relay.example.net/ws"));
    // With the store shut down, the keychain itself is asked, which shows that the secret got
    // further than the store's own memory.
    secrets.shutDown();
    EXPECT_EQ(
        TestKeychain::current().string(QStringLiteral("com.quillory.Nevrel.relay-token"), QStringLiteral("default")),
        std::optional<QString>(QStringLiteral("relay-secret")));
    // Leaves a fresh backend behind, so relay-secret cannot turn up in a later test.
    TestKeychain::restart(std::make_shared<FakeSecretBackend>());
}

} // namespace
