// Runs only under with-test-keyring.sh, against a throw-away GNOME Keyring.

#include "Support/LogCapture.h"

#include "Services/Secrets/KeychainStore.h"
#include "Platform/SecretServiceBackend.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

namespace {

const QString busName = QStringLiteral("org.freedesktop.secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A secret as the Secret Service passes it: session, parameters, value,
// content type.
struct PlainSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

Q_DECLARE_METATYPE(PlainSecret)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PlainSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PlainSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

QDBusMessage callSecrets(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

bool loginKeyringLocked()
{
    const QDBusMessage reply = callSecrets(loginCollection, "org.freedesktop.DBus.Properties", "Get",
                                           {"org.freedesktop.Secret.Collection", "Locked"});
    return reply.type() != QDBusMessage::ReplyMessage
        || qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
}

bool lockLoginKeyring()
{
    const QDBusMessage reply = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                                           {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)})});
    return reply.type() == QDBusMessage::ReplyMessage && loginKeyringLocked();
}

// Unlocks with the password the wrapper gave the keyring (one line break),
// without a prompt.
bool unlockLoginKeyring()
{
    qDBusRegisterMetaType<PlainSecret>();
    const QDBusMessage session = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                             {"plain", QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() != 2) {
        std::fprintf(stderr, "session: %s %s\n", qPrintable(session.errorName()), qPrintable(session.errorMessage()));
        return false;
    }
    const PlainSecret password{qvariant_cast<QDBusObjectPath>(session.arguments().at(1)), {}, QByteArray("\n"),
                                   "text/plain"};
    const QDBusMessage reply = callSecrets("/org/freedesktop/secrets",
                                           "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                           "UnlockWithMasterPassword",
                                           {QVariant::fromValue(QDBusObjectPath(loginCollection)), QVariant::fromValue(password)});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "unlock: %s %s\n", qPrintable(reply.errorName()), qPrintable(reply.errorMessage()));
    }
    return reply.type() == QDBusMessage::ReplyMessage && !loginKeyringLocked();
}

// How many items, locked or not, the Secret Service holds for the pair.
int itemCount(const QString& service, const QString& account)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QMap<QString, QString> attributes{{"server", service}, {"user", account}};
    const QDBusMessage reply = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
                                           {QVariant::fromValue(attributes)});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return -1;
    }
    return int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size()
               + qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size());
}

const QString testService = QStringLiteral("com.quillory.Nevrel.test");

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(loginKeyringLocked()) << "the test keyring is locked";
        // Every test starts without secrets of ours.
        for (const QString& service : KeychainStore::legacyServices()) {
            const SecretAccounts listed = backend.accounts(service);
            ASSERT_EQ(listed.status, SecretStatus::success);
            for (const QString& account : listed.accounts) {
                ASSERT_EQ(backend.remove(service, account), SecretStatus::success);
            }
        }
        const SecretStatus removed = backend.remove(KeychainStore::secretsService, KeychainStore::secretsAccount);
        ASSERT_TRUE(removed == SecretStatus::success || removed == SecretStatus::itemNotFound);
        freshStore();
    }
    void TearDown() override
    {
        if (loginKeyringLocked()) {
            EXPECT_TRUE(unlockLoginKeyring());
        }
    }

    // The store as a new process finds it.
    static void freshStore() { KeychainStore::setBackend(std::make_shared<SecretServiceBackend>()); }

    SecretServiceBackend backend;
};

} // namespace

TEST_F(SecretServiceTest, BackendKeepsOneItemPerServiceAndAccount)
{
    EXPECT_EQ(backend.read(testService, "a").status, SecretStatus::itemNotFound);
    EXPECT_EQ(backend.accounts(testService).status, SecretStatus::success);
    EXPECT_TRUE(backend.accounts(testService).accounts.isEmpty());

    ASSERT_EQ(backend.add(testService, "a", QString::fromUtf8("ä one").toUtf8()), SecretStatus::success);
    ASSERT_EQ(backend.add(testService, "b", QByteArray("two")), SecretStatus::success);
    ASSERT_EQ(backend.update(testService, "a", QByteArray("{\"x\":\"y\"}")), SecretStatus::success);
    EXPECT_EQ(itemCount(testService, "a"), 1);

    const SecretRead read = backend.read(testService, "a");
    EXPECT_EQ(read.status, SecretStatus::success);
    EXPECT_EQ(read.data, QByteArray("{\"x\":\"y\"}"));
    SecretAccounts listed = backend.accounts(testService);
    listed.accounts.sort();
    EXPECT_EQ(listed.accounts, (QStringList{"a", "b"}));

    EXPECT_EQ(backend.remove(testService, "a"), SecretStatus::success);
    EXPECT_EQ(backend.read(testService, "a").status, SecretStatus::itemNotFound);
    EXPECT_EQ(itemCount(testService, "a"), 0);
    const SecretStatus again = backend.remove(testService, "a");
    EXPECT_TRUE(again == SecretStatus::success || again == SecretStatus::itemNotFound);
    EXPECT_EQ(backend.remove(testService, "b"), SecretStatus::success);
}

TEST_F(SecretServiceTest, StoreKeepsAllSecretsInOneItem)
{
    ASSERT_TRUE(KeychainStore::set("api-key", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    ASSERT_TRUE(KeychainStore::set("token", KeychainStore::ruleTokenService, "1A2B"));
    EXPECT_EQ(itemCount(KeychainStore::secretsService, KeychainStore::secretsAccount), 1);
    EXPECT_EQ(backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).data,
              QByteArray(R"({"com.quillory.Nevrel.protect-api-key":{"default":"api-key"},)"
                         R"("com.quillory.Nevrel.rule-token":{"1A2B":"token"}})"));

    // A new process, calling from another thread.
    freshStore();
    std::optional<QString> key;
    std::thread([&key] { key = KeychainStore::string(KeychainStore::apiKeyService, KeychainStore::defaultAccount); }).join();
    EXPECT_EQ(key, "api-key");

    KeychainStore::remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    KeychainStore::remove(KeychainStore::ruleTokenService, "1A2B");
    EXPECT_EQ(itemCount(KeychainStore::secretsService, KeychainStore::secretsAccount), 0);
    freshStore();
    EXPECT_FALSE(KeychainStore::string(KeychainStore::ruleTokenService, "1A2B"));
}

TEST_F(SecretServiceTest, OlderItemsMoveIntoTheVault)
{
    ASSERT_EQ(backend.add(KeychainStore::actionTokenService, "B1", QByteArray("button")), SecretStatus::success);
    ASSERT_EQ(backend.add(KeychainStore::wireguardConfigService, "default", QByteArray("[Interface]\n")),
              SecretStatus::success);
    LogCapture log;
    EXPECT_EQ(KeychainStore::string(KeychainStore::actionTokenService, "B1"), "button");
    EXPECT_EQ(KeychainStore::string(KeychainStore::wireguardConfigService, "default"), "[Interface]\n");
    EXPECT_EQ(log.lines(), QStringList{"Keychain: moved 2 old item(s) into the secrets item"});
    EXPECT_EQ(itemCount(KeychainStore::actionTokenService, "B1"), 0);
    EXPECT_EQ(itemCount(KeychainStore::wireguardConfigService, "default"), 0);
    EXPECT_EQ(itemCount(KeychainStore::secretsService, KeychainStore::secretsAccount), 1);
}

TEST_F(SecretServiceTest, ALockedKeyringIsUnreadableNeverEmpty)
{
    ASSERT_TRUE(KeychainStore::set("api-key", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    const QByteArray before = *backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).data;
    ASSERT_TRUE(lockLoginKeyring());

    EXPECT_EQ(backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).status, SecretStatus::locked);
    EXPECT_EQ(backend.accounts(KeychainStore::secretsService).status, SecretStatus::locked);
    EXPECT_NE(backend.remove(KeychainStore::secretsService, KeychainStore::secretsAccount), SecretStatus::success);
    EXPECT_NE(backend.add(testService, "new", QByteArray("x")), SecretStatus::success);

    LogCapture log;
    freshStore();
    EXPECT_FALSE(KeychainStore::string(KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    EXPECT_FALSE(KeychainStore::set("other", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    KeychainStore::remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    EXPECT_EQ(log.lines(), QStringList{"Keychain read failed (-25308) for the secrets item"});

    ASSERT_TRUE(unlockLoginKeyring());
    EXPECT_EQ(backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).data, before);
    EXPECT_EQ(itemCount(testService, "new"), 0);
}

// Run with a bus address that leads nowhere.
TEST(WithoutSessionBus, NoSecretServiceIsUnreadable)
{
    SecretServiceBackend backend;
    const SecretRead read = backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount);
    EXPECT_NE(read.status, SecretStatus::success);
    EXPECT_NE(read.status, SecretStatus::itemNotFound);
    EXPECT_EQ(backend.accounts(KeychainStore::apiKeyService).status, SecretStatus::unavailable);

    LogCapture log;
    KeychainStore::setBackend(std::make_shared<SecretServiceBackend>());
    EXPECT_FALSE(KeychainStore::string(KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    EXPECT_FALSE(KeychainStore::set("key", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    EXPECT_EQ(log.linesStartingWith("Keychain read failed (").size(), 1);
}

int main(int argc, char** argv)
{
    // Refuse to run anywhere but in the wrapper's sandbox: never against the
    // user's own keyring.
    const QString sandbox = qEnvironmentVariable("NEVREL_TEST_KEYRING");
    if (sandbox.isEmpty() || !QDir::cleanPath(qEnvironmentVariable("HOME")).startsWith(QDir::cleanPath(sandbox) + '/')
        || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "Run this through with-test-keyring.sh; it needs a throw-away keyring.\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
