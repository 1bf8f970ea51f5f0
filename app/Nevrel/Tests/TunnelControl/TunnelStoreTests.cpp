#include "Support/FakeSecretBackend.h"
#include "Support/FakeTimers.h"
#include "Support/LogCapture.h"
#include "Support/TestKeychain.h"

#include "Platform/MemoryUserDefaults.h"
#include "SavedTunnel.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Support/FakeSecretStore.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

const QString configText =
    QStringLiteral("[Interface]\r\nPrivateKey = c2VjcmV0LWtleS1kby1ub3QtbG9nLXRoaXMtdmFsdWU=\r\n");
const TunnelConfigSummary summary{"vpn.example.org:51820", {"10.8.0.2/32"}, {"10.8.0.0/24"}, {}, {}};
const TunnelLastConnection last{Date::fromSecondsSinceReference(500), NetworkKind::wifi};

class TunnelStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        TestKeychain::restart(backend);
    }

    void storeRecord(const TunnelRecord& record) { defaults.setData(TunnelStore::defaultsKey, *record.encoded()); }
    void storeConfig(const QString& text)
    {
        ASSERT_TRUE(
            TestKeychain::current().set(text, KeychainStore::wireguardConfigService, KeychainStore::defaultAccount));
        // A new process reads the keyring afresh.
        TestKeychain::restart(backend);
    }
    std::optional<QString> keychainConfig()
    {
        return TestKeychain::current().string(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount);
    }
    void makeUnreadable()
    {
        backend->readFailures[{KeychainStore::secretsService, KeychainStore::secretsAccount}] = SecretStatus::locked;
        TestKeychain::restart(backend);
    }
    void makeReadable() { backend->readFailures.clear(); }
    std::unique_ptr<TunnelStore> start()
    {
        defaults.resetWriteCounts();
        return std::make_unique<TunnelStore>(defaults, secrets, timers, nullptr);
    }
    // Lets the pending pause between two attempts to match pass.
    void passRetryInterval(const TunnelStore& store) { timers.advance(store.retryIntervalMs() / 1000.0); }
    void expectNoSecretIn(const QStringList& lines)
    {
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(QStringLiteral("c2VjcmV0"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("[Interface]"))) << line.toStdString();
        }
    }

    std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    MemoryUserDefaults defaults;
    FakeTimers timers;
};

TEST_F(TunnelStoreTest, FreshInstallationWritesNothing)
{
    const auto store = start();
    EXPECT_EQ(store->record(), TunnelRecord{});
    EXPECT_FALSE(store->reconcilePending());
    EXPECT_EQ(defaults.totalWrites(), 0);
    EXPECT_EQ(store->storedConfig(), std::nullopt);
}

TEST_F(TunnelStoreTest, ARecordWithoutKeychainTextIsResetToItsMode)
{
    for (const TunnelRecord& stored : {TunnelRecord{TunnelMode::always, QString("a.conf"), summary, last},
                                       TunnelRecord{TunnelMode::always, QString("a.conf")}}) {
        storeRecord(stored);
        const auto store = start();
        EXPECT_EQ(store->record(), TunnelRecord{TunnelMode::always});
        EXPECT_EQ(defaults.data(TunnelStore::defaultsKey), QByteArray(R"({"mode":"always"})"));
    }
}

TEST_F(TunnelStoreTest, ARecordWithKeychainTextStaysAsStored)
{
    for (const QString& text : {configText, QString("")}) {
        storeRecord({TunnelMode::always, QString("a.conf"), summary, last});
        storeConfig(text);
        const auto store = start();
        EXPECT_EQ(store->record(), (TunnelRecord{TunnelMode::always, QString("a.conf"), summary, last}));
        EXPECT_EQ(defaults.totalWrites(), 0);
        EXPECT_EQ(store->storedConfig(), text);
    }
}

TEST_F(TunnelStoreTest, BadStoredFieldsAreNotRewrittenAtStart)
{
    const QByteArray odd = R"({"mode":"sometimes","lastConnection":{"date":"x","via":"wifi"}})";
    defaults.setData(TunnelStore::defaultsKey, odd);
    const auto store = start();
    EXPECT_EQ(store->record(), TunnelRecord{});
    EXPECT_EQ(defaults.totalWrites(), 0);
    EXPECT_EQ(defaults.data(TunnelStore::defaultsKey), odd);
}

TEST_F(TunnelStoreTest, AnUnreadableKeychainKeepsTheRecordAndRetriesLater)
{
    const TunnelRecord stored{TunnelMode::always, QString("a.conf"), summary, last};
    storeRecord(stored);
    storeConfig(configText);
    makeUnreadable();

    LogCapture log;
    const auto store = start();
    EXPECT_EQ(store->record(), stored);
    EXPECT_TRUE(store->reconcilePending());
    EXPECT_EQ(defaults.totalWrites(), 0);
    EXPECT_EQ(log.linesStartingWith("Tunnel"),
              QStringList{QString::fromUtf8("Tunnel: Schlüsselbund nicht lesbar – Abgleich wird später wiederholt")});
    EXPECT_EQ(store->retryIntervalMs(), TunnelStore::firstRetryMs);

    // Still locked: still kept, no second line, a longer pause.
    passRetryInterval(*store);
    EXPECT_TRUE(store->reconcilePending());
    EXPECT_EQ(store->record(), stored);
    EXPECT_EQ(log.linesStartingWith("Tunnel").size(), 1);
    EXPECT_EQ(store->retryIntervalMs(), 2 * TunnelStore::firstRetryMs);
    for (int i = 0; i < 10; ++i) {
        passRetryInterval(*store);
    }
    EXPECT_EQ(store->retryIntervalMs(), TunnelStore::maxRetryMs);

    makeReadable();
    passRetryInterval(*store);
    EXPECT_FALSE(store->reconcilePending());
    EXPECT_EQ(store->record(), stored);
    EXPECT_EQ(store->storedConfig(), configText);
    EXPECT_EQ(defaults.totalWrites(), 0);
    expectNoSecretIn(log.lines());
}

TEST_F(TunnelStoreTest, AfterAnUnreadableStartAMissingTextStillResetsTheRecord)
{
    storeRecord({TunnelMode::off, QString("a.conf"), summary});
    makeUnreadable();
    const auto store = start();
    EXPECT_EQ(store->record().summary, summary);

    makeReadable();
    int changes = 0;
    QObject::connect(store.get(), &TunnelStore::recordChanged, [&changes] { ++changes; });
    passRetryInterval(*store);
    EXPECT_EQ(store->record(), TunnelRecord{TunnelMode::off});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(defaults.data(TunnelStore::defaultsKey), QByteArray(R"({"mode":"off"})"));
}

TEST_F(TunnelStoreTest, AStoredTextThatNoRecordNamesIsDeleted)
{
    storeRecord({TunnelMode::always});
    storeConfig(configText);
    {
        const auto store = start();
        EXPECT_EQ(keychainConfig(), std::nullopt);
        EXPECT_EQ(store->record(), TunnelRecord{TunnelMode::always});
    }

    // Not while the stored value cannot be read, or names a configuration
    // in a field that no longer decodes.
    for (const QByteArray& stored : {QByteArray("garbage"), QByteArray(R"({"mode":"always","summary":{"dns":1}})")}) {
        defaults.setData(TunnelStore::defaultsKey, stored);
        storeConfig(configText);
        const auto store = start();
        EXPECT_EQ(keychainConfig(), configText) << stored.toStdString();
    }
}

TEST_F(TunnelStoreTest, SaveReplacesAllButTheMode)
{
    storeRecord({TunnelMode::always, QString("old.conf"), TunnelConfigSummary{"old:1", {}, {}, {}, {}}, last});
    storeConfig("old text");
    const auto store = start();
    int changes = 0;
    QObject::connect(store.get(), &TunnelStore::recordChanged, [&changes] { ++changes; });

    ASSERT_TRUE(saveTunnel(*store, configText, "new.conf", summary));
    EXPECT_EQ(store->record(), (TunnelRecord{TunnelMode::always, QString("new.conf"), summary}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(TunnelRecord::decode(defaults.data(TunnelStore::defaultsKey)), store->record());
    EXPECT_EQ(store->storedConfig(), configText);
    TestKeychain::restart(backend);
    EXPECT_EQ(keychainConfig(), configText);
}

TEST_F(TunnelStoreTest, ARefusedSaveChangesNothing)
{
    const TunnelRecord stored{TunnelMode::always, QString("old.conf"), summary, last};
    storeRecord(stored);
    storeConfig("old text");
    const auto store = start();
    backend->updateFailure = SecretStatus::failed;
    backend->addFailure = SecretStatus::failed;

    LogCapture log;
    EXPECT_FALSE(saveTunnel(*store, configText, "new.conf", TunnelConfigSummary{}));
    EXPECT_EQ(store->record(), stored);
    EXPECT_EQ(defaults.totalWrites(), 0);
    EXPECT_EQ(store->storedConfig(), "old text");
    expectNoSecretIn(log.lines());
}

TEST_F(TunnelStoreTest, RemoveKeepsTheModeAndChecksTheDeletion)
{
    storeRecord({TunnelMode::always, QString("a.conf"), summary, last});
    storeConfig(configText);
    {
        const auto store = start();
        LogCapture log;
        store->remove();
        EXPECT_EQ(store->record(), TunnelRecord{TunnelMode::always});
        EXPECT_EQ(defaults.data(TunnelStore::defaultsKey), QByteArray(R"({"mode":"always"})"));
        EXPECT_EQ(keychainConfig(), std::nullopt);
        EXPECT_TRUE(log.lines().isEmpty());
    }

    // A deletion the keyring refuses is logged, without the text, and the
    // next start deletes the text again.
    storeRecord({TunnelMode::always, QString("a.conf"), summary, last});
    storeConfig(configText);
    {
        const auto store = start();
        backend->updateFailure = SecretStatus::failed;
        backend->removeFailure = SecretStatus::failed;
        LogCapture log;
        store->remove();
        EXPECT_EQ(store->record(), TunnelRecord{TunnelMode::always});
        EXPECT_TRUE(log.lines().contains(QString::fromUtf8("Tunnel: Konfiguration konnte nicht gelöscht werden")))
            << log.lines().join('\n').toStdString();
        expectNoSecretIn(log.lines());
    }
    backend->updateFailure = SecretStatus::success;
    backend->removeFailure = SecretStatus::success;
    TestKeychain::restart(backend);
    ASSERT_EQ(keychainConfig(), configText);
    TestKeychain::restart(backend);
    const auto restarted = start();
    EXPECT_EQ(keychainConfig(), std::nullopt);
}

TEST_F(TunnelStoreTest, AFailedEncodingKeepsTheStoredBytes)
{
    const TunnelRecord stored{TunnelMode::always, QString("a.conf"), summary, last};
    storeRecord(stored);
    storeConfig(configText);
    const auto store = start();
    const QByteArray before = *defaults.data(TunnelStore::defaultsKey);

    TunnelRecord broken = store->record();
    broken.lastConnection = TunnelLastConnection{Date::fromSecondsSinceReference(std::nan("")), NetworkKind::wifi};
    store->setRecord(broken);
    LogCapture log;
    store->persist();
    EXPECT_EQ(defaults.data(TunnelStore::defaultsKey), before);
    EXPECT_EQ(log.lines(), QStringList{QString::fromUtf8(
                               "Tunnel: Eintrag konnte nicht kodiert werden – gespeicherter Stand bleibt")});
}

TEST_F(TunnelStoreTest, DirectChangesAreWrittenByPersist)
{
    storeRecord({TunnelMode::automatic, QString("a.conf"), summary});
    storeConfig(configText);
    const auto store = start();
    TunnelRecord changed = store->record();
    changed.mode = TunnelMode::off;
    changed.lastConnection = last;
    store->setRecord(changed);
    EXPECT_EQ(defaults.totalWrites(), 0);
    store->persist();
    EXPECT_EQ(TunnelRecord::decode(defaults.data(TunnelStore::defaultsKey)), changed);
}

} // namespace
