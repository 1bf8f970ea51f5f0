#include "Support/FakeSecretBackend.h"
#include "Support/LogCapture.h"

#include "Services/Secrets/KeychainStore.h"

#include "AppCore/SecretVault.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QString secrets = KeychainStore::secretsService;
const QString vault = KeychainStore::secretsAccount;
const QString apiKey = KeychainStore::apiKeyService;
const QString actionToken = KeychainStore::actionTokenService;
const QString ruleToken = KeychainStore::ruleTokenService;
const QString wireguard = KeychainStore::wireguardConfigService;
const QString account = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

const QString unreadableLine = QString::fromUtf8("Keychain: secrets item is unreadable – leaving it untouched");

QString couldNotMoveLine(int status)
{
    return QString::fromUtf8("Keychain: could not move an old item (%1) – trying again next launch").arg(status);
}

SecretVault vaultOf(SecretVault::Entries entries)
{
    return SecretVault(std::move(entries));
}

class KeychainStoreTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }

    // A new process: same keyring, nothing cached.
    void restart()
    {
        auto next = std::make_shared<FakeSecretBackend>();
        if (backend) {
            next->items = backend->items;
        }
        backend = next;
        store = std::make_unique<KeychainStore>(backend);
    }

    std::optional<SecretVault> storedVault() const
    {
        const auto data = backend->stored(secrets, vault);
        return data ? SecretVault::decode(*data) : std::nullopt;
    }

    // Every public operation gives the unreadable answer and touches nothing.
    void expectUnreadable()
    {
        const auto before = backend->items.size();
        backend->clearCalls();
        EXPECT_FALSE(store->string(apiKey, KeychainStore::defaultAccount));
        EXPECT_FALSE(store->set("new", apiKey, KeychainStore::defaultAccount));
        EXPECT_FALSE(store->set("new", ruleToken, account));
        store->remove(actionToken, account);
        EXPECT_TRUE(store->accounts(actionToken).isEmpty());
        EXPECT_EQ(backend->calls(), QStringList());
        EXPECT_EQ(backend->items.size(), before);
    }

    std::shared_ptr<FakeSecretBackend> backend;
    // The store of the current "process".
    std::unique_ptr<KeychainStore> store;
    LogCapture log;
};

} // namespace

TEST_F(KeychainStoreTest, FirstLaunchCreatesTheItemOnlyWithTheFirstSecret)
{
    EXPECT_FALSE(store->string(apiKey, KeychainStore::defaultAccount));
    EXPECT_TRUE(store->accounts(actionToken).isEmpty());
    EXPECT_TRUE(backend->items.isEmpty());
    EXPECT_EQ(backend->calls(), (QStringList{"read " + secrets + " vault", "accounts " + actionToken,
                                             "accounts " + apiKey, "accounts " + ruleToken, "accounts " + wireguard}));

    backend->clearCalls();
    ASSERT_TRUE(store->set("key-1", apiKey, KeychainStore::defaultAccount));
    EXPECT_EQ(backend->calls(), QStringList{"add " + secrets + " vault"});
    EXPECT_EQ(backend->stored(secrets, vault),
              QByteArray(R"({"com.quillory.Nevrel.protect-api-key":{"default":"key-1"}})"));
    EXPECT_EQ(store->string(apiKey, KeychainStore::defaultAccount), "key-1");
    EXPECT_TRUE(log.lines().isEmpty());

    // The next process reads it back.
    restart();
    EXPECT_EQ(store->string(apiKey, KeychainStore::defaultAccount), "key-1");
    EXPECT_EQ(backend->calls(), QStringList{"read " + secrets + " vault"});
}

TEST_F(KeychainStoreTest, SettingTheStoredValueAgainMakesNoCall)
{
    ASSERT_TRUE(store->set("", ruleToken, account));
    EXPECT_EQ(store->string(ruleToken, account), QString(""));
    EXPECT_EQ(store->accounts(ruleToken), QStringList{account});

    backend->clearCalls();
    EXPECT_TRUE(store->set("", ruleToken, account));
    EXPECT_EQ(backend->calls(), QStringList());

    EXPECT_TRUE(store->set("t", ruleToken, account));
    EXPECT_EQ(backend->calls(), QStringList{"update " + secrets + " vault"});
    EXPECT_EQ(storedVault(), vaultOf({{ruleToken, {{account, "t"}}}}));
}

TEST_F(KeychainStoreTest, RemovingTheLastSecretDeletesTheItem)
{
    ASSERT_TRUE(store->set("a", actionToken, account));
    ASSERT_TRUE(store->set("b", actionToken, "1"));
    EXPECT_EQ(store->accounts(actionToken), (QStringList{"0F8FAD5B-D9CB-469F-A165-70867728950E", "1"}));

    backend->clearCalls();
    store->remove(actionToken, "absent");
    store->remove("other.service", account);
    EXPECT_EQ(backend->calls(), QStringList());

    store->remove(actionToken, account);
    EXPECT_EQ(storedVault(), vaultOf({{actionToken, {{"1", "b"}}}}));
    store->remove(actionToken, "1");
    EXPECT_FALSE(backend->has(secrets, vault));
    EXPECT_EQ(backend->calls(), (QStringList{"update " + secrets + " vault", "remove " + secrets + " vault"}));

    // The item is added again, not updated.
    backend->clearCalls();
    ASSERT_TRUE(store->set("c", actionToken, account));
    EXPECT_EQ(backend->calls(), QStringList{"add " + secrets + " vault"});
}

TEST_F(KeychainStoreTest, AnItemThatIsNoVaultIsLeftUntouched)
{
    const std::optional<QByteArray> cases[] = {
        QByteArray("not json"), QByteArray(R"({"com.quillory.Nevrel.protect-api-key":{"default":5}})"),
        QByteArray(R"(["x"])"),
        std::nullopt, // an item without data
    };
    for (const auto& data : cases) {
        backend = nullptr;
        restart();
        backend->put(secrets, vault, data);
        log.clear();
        EXPECT_FALSE(store->set("key", apiKey, KeychainStore::defaultAccount));
        expectUnreadable();
        EXPECT_EQ(backend->stored(secrets, vault), data);
        EXPECT_EQ(log.lines(), QStringList{unreadableLine});
    }
}

TEST_F(KeychainStoreTest, AFailedReadIsUnreadableNotEmpty)
{
    for (const SecretStatus status : {SecretStatus::locked, SecretStatus::unavailable, SecretStatus::accessDenied}) {
        backend = nullptr;
        restart();
        backend->put(actionToken, account, QByteArray("old"));
        backend->readFailures[{secrets, vault}] = status;
        log.clear();
        EXPECT_FALSE(store->string(actionToken, account));
        // No migration runs either: the secrets item may well exist.
        EXPECT_EQ(backend->calls(), QStringList{"read " + secrets + " vault"});
        expectUnreadable();
        EXPECT_TRUE(backend->has(actionToken, account));
        EXPECT_EQ(log.lines(),
                  QStringList{
                      QStringLiteral("Keychain read failed (%1) for the secrets item").arg(static_cast<int>(status))});
    }
}

TEST_F(KeychainStoreTest, OlderItemsAreMovedIntoTheVault)
{
    backend->put(wireguard, "default", QByteArray("[Interface]\nPrivateKey = x\n"));
    backend->put(actionToken, account, QString::fromUtf8("tök").toUtf8());

    EXPECT_EQ(store->string(actionToken, account), QString::fromUtf8("tök"));
    EXPECT_EQ(store->string(wireguard, "default"), "[Interface]\nPrivateKey = x\n");
    EXPECT_FALSE(backend->has(actionToken, account));
    EXPECT_FALSE(backend->has(wireguard, "default"));
    EXPECT_EQ(storedVault(), vaultOf({{actionToken, {{account, QString::fromUtf8("tök")}}},
                                      {wireguard, {{"default", "[Interface]\nPrivateKey = x\n"}}}}));
    EXPECT_EQ(log.lines(), QStringList{"Keychain: moved 2 old item(s) into the secrets item"});
    // Written first, then the older items deleted in the order they moved.
    const QStringList calls = backend->calls();
    const QStringList tail = calls.mid(calls.indexOf("add " + secrets + " vault"));
    EXPECT_EQ(tail, (QStringList{"add " + secrets + " vault", "remove " + actionToken + " " + account,
                                 "remove " + wireguard + " default"}));

    // Next launch: the vault is there, nothing moves again.
    backend->put(ruleToken, account, QByteArray("late"));
    restart();
    log.clear();
    EXPECT_FALSE(store->string(ruleToken, account));
    EXPECT_TRUE(backend->has(ruleToken, account));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(KeychainStoreTest, OneUnusableOlderItemStopsTheWholeMove)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> data;
        std::optional<SecretStatus> readFailure;
        std::optional<SecretStatus> listFailure;
        int loggedStatus;
    };
    const Case cases[] = {
        {"read fails", QByteArray("x"), SecretStatus::accessDenied, std::nullopt, -25293},
        {"not UTF-8", QByteArray("\xff\xfe"), std::nullopt, std::nullopt, 0},
        {"no data", std::nullopt, std::nullopt, std::nullopt, 0},
        {"service cannot be searched", QByteArray("x"), std::nullopt, SecretStatus::locked, -25308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend = nullptr;
        restart();
        backend->put(actionToken, "a", QByteArray("one"));
        backend->put(ruleToken, "b", c.data);
        backend->put(wireguard, "default", QByteArray("three"));
        if (c.readFailure)
            backend->readFailures[{ruleToken, "b"}] = *c.readFailure;
        if (c.listFailure)
            backend->listFailures[ruleToken] = *c.listFailure;
        log.clear();

        EXPECT_FALSE(store->string(actionToken, "a"));
        expectUnreadable();
        EXPECT_EQ(backend->items.size(), 3);
        EXPECT_FALSE(backend->has(secrets, vault));
        EXPECT_EQ(log.lines(), QStringList{couldNotMoveLine(c.loggedStatus)});

        // The next launch tries again.
        backend->readFailures.clear();
        backend->listFailures.clear();
        backend->put(ruleToken, "b", QByteArray("two"));
        restart();
        EXPECT_EQ(store->string(ruleToken, "b"), "two");
        EXPECT_EQ(store->accounts(actionToken), QStringList{"a"});
        EXPECT_EQ(backend->items.size(), 1);
    }
}

TEST_F(KeychainStoreTest, AFailedMoveKeepsTheOlderItems)
{
    backend->put(apiKey, "default", QByteArray("key"));
    backend->addFailure = SecretStatus::failed;
    EXPECT_FALSE(store->string(apiKey, "default"));
    expectUnreadable();
    EXPECT_TRUE(backend->has(apiKey, "default"));
    EXPECT_EQ(log.lines(), QStringList{"Keychain write failed (-26276) for the secrets item"});
}

TEST_F(KeychainStoreTest, FailedWritesLeaveTheCacheAsItWas)
{
    ASSERT_TRUE(store->set("one", apiKey, "default"));
    backend->updateFailure = SecretStatus::locked;
    EXPECT_FALSE(store->set("two", apiKey, "default"));
    EXPECT_EQ(store->string(apiKey, "default"), "one");
    backend->removeFailure = SecretStatus::unavailable;
    store->remove(apiKey, "default");
    EXPECT_EQ(store->string(apiKey, "default"), "one");
    EXPECT_EQ(log.lines(), (QStringList{"Keychain write failed (-25308) for the secrets item",
                                        "Keychain delete failed (-25291) for the secrets item"}));

    // Once the keyring answers again the same change goes through.
    backend->updateFailure = SecretStatus::success;
    backend->removeFailure = SecretStatus::success;
    EXPECT_TRUE(store->set("two", apiKey, "default"));
    EXPECT_EQ(storedVault(), vaultOf({{apiKey, {{"default", "two"}}}}));
    store->remove(apiKey, "default");
    EXPECT_FALSE(backend->has(secrets, vault));
    EXPECT_FALSE(store->string(apiKey, "default"));
}

TEST_F(KeychainStoreTest, WriteRecoversWhenTheCacheIsOutOfStep)
{
    // The item vanished behind the store's back: update finds nothing, add.
    ASSERT_TRUE(store->set("one", apiKey, "default"));
    backend->items.clear();
    backend->clearCalls();
    EXPECT_TRUE(store->set("two", apiKey, "default"));
    EXPECT_EQ(backend->calls(), (QStringList{"update " + secrets + " vault", "add " + secrets + " vault"}));
    EXPECT_EQ(storedVault(), vaultOf({{apiKey, {{"default", "two"}}}}));

    // The item appeared behind its back: add finds a duplicate, update.
    store->remove(apiKey, "default");
    backend->put(secrets, vault, QByteArray("{}"));
    backend->clearCalls();
    EXPECT_TRUE(store->set("three", apiKey, "default"));
    EXPECT_EQ(backend->calls(), (QStringList{"add " + secrets + " vault", "update " + secrets + " vault"}));
    EXPECT_EQ(storedVault(), vaultOf({{apiKey, {{"default", "three"}}}}));

    // Deleting an item that is already gone still empties the vault.
    backend->items.clear();
    store->remove(apiKey, "default");
    EXPECT_FALSE(store->string(apiKey, "default"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(KeychainStoreTest, CallsFromManyThreadsAreSerialised)
{
    backend->slow = true;
    constexpr int threads = 8;
    constexpr int perThread = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                const QString name = QStringLiteral("%1-%2").arg(t).arg(i, 2, 10, QChar('0'));
                store->set(name, ruleToken, name);
                store->string(ruleToken, name);
                if (i % 2 == 1) {
                    store->remove(ruleToken, name);
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_FALSE(backend->overlapped);
    const QStringList accounts = store->accounts(ruleToken);
    EXPECT_EQ(accounts.size(), threads * perThread / 2);
    const auto stored = storedVault();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accounts(ruleToken), accounts);
    for (const QString& name : accounts) {
        EXPECT_EQ(stored->value(ruleToken, name), name);
    }
}
