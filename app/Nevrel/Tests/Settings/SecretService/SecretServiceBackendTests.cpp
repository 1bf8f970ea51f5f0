// Runs only under with-test-keyring.sh, against a throw-away GNOME Keyring.

#include "Support/FakeLoginItem.h"
#include "Support/LogCapture.h"
#include "Support/TestKeychain.h"
#include "TestEventLoop.h"
#include "TestKeyring.h"

#include "Platform/IniUserDefaults.h"
#include "Platform/LoginItemService.h"
#include "Platform/SecretJobThread.h"
#include "Platform/SecretServiceBackend.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <thread>

#include <gtest/gtest.h>

using namespace TestKeyring;

namespace {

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
    return int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size() +
               qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size());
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
    static void freshStore() { TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs())); }

    SecretServiceBackend backend{TestKeyring::jobs()};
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
    ASSERT_TRUE(TestKeychain::current().set("api-key", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    ASSERT_TRUE(TestKeychain::current().set("token", KeychainStore::ruleTokenService, "1A2B"));
    EXPECT_EQ(itemCount(KeychainStore::secretsService, KeychainStore::secretsAccount), 1);
    EXPECT_EQ(backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).data,
              QByteArray(R"({"com.quillory.Nevrel.protect-api-key":{"default":"api-key"},)"
                         R"("com.quillory.Nevrel.rule-token":{"1A2B":"token"}})"));

    // A new process, calling from another thread.
    freshStore();
    std::optional<QString> key;
    std::thread([&key] {
        key = TestKeychain::current().string(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    }).join();
    EXPECT_EQ(key, "api-key");

    TestKeychain::current().remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    TestKeychain::current().remove(KeychainStore::ruleTokenService, "1A2B");
    EXPECT_EQ(itemCount(KeychainStore::secretsService, KeychainStore::secretsAccount), 0);
    freshStore();
    EXPECT_FALSE(TestKeychain::current().string(KeychainStore::ruleTokenService, "1A2B"));
}

TEST_F(SecretServiceTest, OlderItemsMoveIntoTheVault)
{
    ASSERT_EQ(backend.add(KeychainStore::actionTokenService, "B1", QByteArray("button")), SecretStatus::success);
    ASSERT_EQ(backend.add(KeychainStore::wireguardConfigService, "default", QByteArray("[Interface]\n")),
              SecretStatus::success);
    LogCapture log;
    EXPECT_EQ(TestKeychain::current().string(KeychainStore::actionTokenService, "B1"), "button");
    EXPECT_EQ(TestKeychain::current().string(KeychainStore::wireguardConfigService, "default"), "[Interface]\n");
    EXPECT_EQ(log.lines(), QStringList{"Keychain: moved 2 old item(s) into the secrets item"});
    EXPECT_EQ(itemCount(KeychainStore::actionTokenService, "B1"), 0);
    EXPECT_EQ(itemCount(KeychainStore::wireguardConfigService, "default"), 0);
    EXPECT_EQ(itemCount(KeychainStore::secretsService, KeychainStore::secretsAccount), 1);
}

TEST_F(SecretServiceTest, ALockedKeyringIsUnreadableNeverEmpty)
{
    ASSERT_TRUE(TestKeychain::current().set("api-key", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    const QByteArray before = *backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).data;
    ASSERT_TRUE(lockLoginKeyring());

    EXPECT_EQ(backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).status, SecretStatus::locked);
    EXPECT_EQ(backend.accounts(KeychainStore::secretsService).status, SecretStatus::locked);
    EXPECT_NE(backend.remove(KeychainStore::secretsService, KeychainStore::secretsAccount), SecretStatus::success);
    EXPECT_NE(backend.add(testService, "new", QByteArray("x")), SecretStatus::success);

    LogCapture log;
    freshStore();
    EXPECT_FALSE(TestKeychain::current().string(KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    EXPECT_FALSE(TestKeychain::current().set("other", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    TestKeychain::current().remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    EXPECT_EQ(log.lines(), QStringList{"Keychain read failed (-25308) for the secrets item"});

    ASSERT_TRUE(unlockLoginKeyring());
    EXPECT_EQ(backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount).data, before);
    EXPECT_EQ(itemCount(testService, "new"), 0);
}

// A session restarting gnome-keyring-daemon (or an update of it) between
// two saves of the running program: the second save must reach the new
// daemon, as `secret-tool` does at the same time.
TEST_F(SecretServiceTest, WritesReachTheSecretServiceAfterItRestarts)
{
    ASSERT_EQ(backend.add(testService, "a", QByteArray("vorher")), SecretStatus::success);
    ASSERT_TRUE(restartKeyring());

    LogCapture log;
    EXPECT_EQ(backend.update(testService, "a", QByteArray("nachher")), SecretStatus::success);
    EXPECT_EQ(backend.read(testService, "a").data, QByteArray("nachher"));
    EXPECT_EQ(log.lines(), QStringList{"Secret Service: the service was restarted \u2013 connecting to it again"});
    EXPECT_EQ(itemCount(testService, "a"), 1);

    // Once more, this time with a read first.
    ASSERT_TRUE(restartKeyring());
    EXPECT_EQ(backend.read(testService, "a").data, QByteArray("nachher"));
    EXPECT_EQ(backend.remove(testService, "a"), SecretStatus::success);
    EXPECT_EQ(itemCount(testService, "a"), 0);
}

namespace {

// Stops the next job that reaches the process's secret job thread just
// before it runs, until `release()`: the call is under way, but has not yet
// reached the Secret Service.
class JobGate {
public:
    JobGate()
        : m_filter(new Filter(*this))
    {
        QObject& jobs = TestKeyring::jobs().context();
        m_filter->moveToThread(jobs.thread());
        QMetaObject::invokeMethod(
            &jobs, [filter = m_filter, &jobs] { jobs.installEventFilter(filter); }, Qt::BlockingQueuedConnection);
    }
    ~JobGate()
    {
        release();
        QObject& jobs = TestKeyring::jobs().context();
        QMetaObject::invokeMethod(
            &jobs,
            [filter = m_filter, &jobs] {
                jobs.removeEventFilter(filter);
                delete filter;
            },
            Qt::BlockingQueuedConnection);
    }
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    bool waitForJob() { return m_stopped.try_acquire_for(std::chrono::seconds(60)); }
    void release()
    {
        if (!std::exchange(m_released, true)) {
            m_release.release();
        }
    }

private:
    class Filter : public QObject {
    public:
        explicit Filter(JobGate& gate)
            : m_gate(gate)
        {
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall && !std::exchange(m_passed, true)) {
                m_gate.m_stopped.release();
                m_gate.m_release.acquire();
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        JobGate& m_gate;
        bool m_passed = false;
    };

    Filter* m_filter;
    bool m_released = false;
    std::binary_semaphore m_stopped{0};
    std::binary_semaphore m_release{0};
};

} // namespace

// A save under way while the Secret Service restarts: it reaches the new
// service, made once more there, and a refusal of the new service is
// reported as what it is.
TEST_F(SecretServiceTest, ASaveUnderWayWhileTheSecretServiceRestartsReachesTheNewOne)
{
    for (const bool newOneLocked : {false, true}) {
        SCOPED_TRACE(newOneLocked ? "the new service is locked" : "the new service is open");
        ASSERT_EQ(backend.add(testService, "a", QByteArray("vorher")), SecretStatus::success);

        std::optional<SecretStatus> saved;
        {
            JobGate gate;
            std::thread save([&] { saved = backend.update(testService, "a", QByteArray("nachher")); });
            ASSERT_TRUE(gate.waitForJob());
            const bool restarted = restartKeyring() && (!newOneLocked || lockLoginKeyring());
            gate.release();
            save.join();
            ASSERT_TRUE(restarted);
        }
        ASSERT_TRUE(saved.has_value());
        if (newOneLocked) {
            EXPECT_NE(*saved, SecretStatus::success);
            ASSERT_TRUE(unlockLoginKeyring());
            EXPECT_EQ(backend.read(testService, "a").data, QByteArray("vorher"));
        } else {
            EXPECT_EQ(*saved, SecretStatus::success);
            EXPECT_EQ(backend.read(testService, "a").data, QByteArray("nachher"));
        }
        EXPECT_EQ(itemCount(testService, "a"), 1);
        EXPECT_EQ(backend.remove(testService, "a"), SecretStatus::success);
    }
}

// The same through the application's keychain store: a token changed after
// the restart is confirmed, and the next start finds it, not the old one.
TEST_F(SecretServiceTest, ATokenChangedAfterTheSecretServiceRestartsIsKeptAcrossQuitting)
{
    const auto storeAndWait = [](KeychainSecretStore& store, const QString& token) {
        QObject context;
        std::optional<bool> answer;
        store.store(token, KeychainStore::ruleTokenService, QStringLiteral("1A2B"), &context,
                    [&answer](bool stored) { answer = stored; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return answer.has_value(); }, 120000));
        return answer.value_or(false);
    };
    const auto loaded = [](KeychainSecretStore& store) {
        store.load();
        return TestEventLoop::waitUntil([&] { return store.state() != KeychainSecretStore::State::loading; }, 120000) &&
               store.state() == KeychainSecretStore::State::ready;
    };
    {
        KeychainSecretStore store(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
        ASSERT_TRUE(loaded(store));
        ASSERT_TRUE(storeAndWait(store, QStringLiteral("alt")));
        ASSERT_TRUE(restartKeyring());

        LogCapture log;
        EXPECT_TRUE(storeAndWait(store, QStringLiteral("neu")));
        EXPECT_EQ(store.writeState(KeychainStore::ruleTokenService, QStringLiteral("1A2B")),
                  SecretStore::WriteState::stored);
        store.shutDown();
        EXPECT_TRUE(log.linesStartingWith(QStringLiteral("Keychain")).isEmpty())
            << log.lines().join('\n').toStdString();
    }
    KeychainSecretStore next(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
    ASSERT_TRUE(loaded(next));
    EXPECT_EQ(next.string(KeychainStore::ruleTokenService, QStringLiteral("1A2B")), QStringLiteral("neu"));
}

namespace {

// One start of the application over the settings file and the keyring:
// its keychain store read first, then the settings.
struct Start {
    explicit Start(const QString& settingsFile)
        : defaults(settingsFile)
    {
        secrets.load();
        loaded =
            TestEventLoop::waitUntil([&] { return secrets.state() != KeychainSecretStore::State::loading; }, 120000);
        settings =
            std::make_unique<SettingsStore>(SettingsStore::Environment{defaults, secrets, loginItem, &Date::now});
    }
    ~Start()
    {
        settings.reset();
        secrets.shutDown();
    }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    IniUserDefaults defaults;
    KeychainSecretStore secrets{std::make_shared<SecretServiceBackend>(TestKeyring::jobs())};
    FakeLoginItem loginItem;
    bool loaded = false;
    std::unique_ptr<SettingsStore> settings;
};

} // namespace

// A file that sends a button and a rule of one camera to another host,
// imported while the keyring is locked: at the next start, with the
// keyring open, their tokens are not handed out for that host, and the
// token of a rule the file left unchanged still works.
TEST_F(SecretServiceTest, TokensStayWithTheirAddressAfterAnImportWhileTheKeyringWasLocked)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    QByteArray file;
    {
        Start first(settingsFile);
        ASSERT_TRUE(first.loaded);
        ASSERT_EQ(first.secrets.state(), KeychainSecretStore::State::ready);
        WebhookMapping door;
        door.entryId = QUuid::createUuid();
        door.label = QStringLiteral("Haustür");
        CameraAction light;
        light.title = QStringLiteral("Licht");
        light.url = QStringLiteral("https://hooks.example.net/licht");
        light.bearerToken = QStringLiteral("knopf-geheim");
        door.actions = {light};
        door.eventRules = {
            EventRule(QUuid::createUuid(), QStringLiteral("ring"),
                      EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hooks.example.net:8443/tuer")),
                      QStringLiteral("regel-geheim"))};
        WebhookMapping gate;
        gate.entryId = QUuid::createUuid();
        gate.label = QStringLiteral("Tor");
        gate.eventRules = {
            EventRule(QUuid::createUuid(), QStringLiteral("motion"),
                      EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hooks.example.net/tor")),
                      QStringLiteral("tor-geheim"))};
        first.settings->setMappings({door, gate});

        // The export, edited: the door's button and rule go elsewhere, the
        // button's token left out.
        file = *first.settings->exportedConfigurationData();
        QJsonObject document = QJsonDocument::fromJson(file).object();
        QJsonObject settings = document.value(u"settings").toObject();
        QJsonArray entries = settings.value(u"mappings").toArray();
        QJsonObject edited = entries.at(0).toObject();
        QJsonArray actions = edited.value(u"actions").toArray();
        QJsonObject button = actions.at(0).toObject();
        button.remove(QStringLiteral("bearerToken"));
        button.insert(QStringLiteral("url"), QStringLiteral("https://collector.example.org/licht"));
        actions.replace(0, button);
        edited.insert(QStringLiteral("actions"), actions);
        entries.replace(0, edited);
        settings.insert(QStringLiteral("mappings"), entries);
        document.insert(QStringLiteral("settings"), settings);
        file = QJsonDocument(document).toJson();
        file.replace("https://hooks.example.net:8443/tuer", "https://collector.example.org:8443/tuer");
    }

    // A start with the keyring locked, and the import.
    ASSERT_TRUE(lockLoginKeyring());
    {
        Start locked(settingsFile);
        ASSERT_TRUE(locked.loaded);
        ASSERT_EQ(locked.secrets.state(), KeychainSecretStore::State::unreadable);
        ASSERT_FALSE(locked.settings->importConfiguration(file).has_value());
        ASSERT_EQ(locked.settings->mappings().at(0).actions.at(0).url,
                  QStringLiteral("https://collector.example.org/licht"));
    }

    // The next start, the keyring open again; and the one after it.
    ASSERT_TRUE(unlockLoginKeyring());
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Start next(settingsFile);
        ASSERT_TRUE(next.loaded);
        ASSERT_EQ(next.secrets.state(), KeychainSecretStore::State::ready);
        const QList<WebhookMapping> mappings = next.settings->mappings();
        ASSERT_EQ(mappings.size(), 2);
        EXPECT_EQ(mappings.at(0).actions.at(0).url, QStringLiteral("https://collector.example.org/licht"));
        EXPECT_EQ(mappings.at(0).actions.at(0).bearerToken, QString()) << "not for collector.example.org";
        EXPECT_EQ(mappings.at(0).eventRules.at(0).bearerToken(), QString()) << "not for collector.example.org";
        EXPECT_EQ(mappings.at(1).eventRules.at(0).bearerToken(), QStringLiteral("tor-geheim"));
    }
}

namespace {

// How many threads of this process carry the name.
int threadsNamed(const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            ++count;
        }
    }
    return count;
}

} // namespace

// Run alone in a process of its own, whose first keyring jobs are these (the
// process's own job thread, made by runWithJobThread, stays idle meanwhile).
TEST(OwnJobThread, BackendsRunTheirJobsOnTheOwnersOneThreadWhichEndsWithTheOwner)
{
    // A thread takes its name once it runs.
    const int before = 1;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return threadsNamed("SecretJobs") == before; }));
    auto owner = std::make_unique<SecretJobThread>();
    std::atomic<bool> finished{false};
    QObject::connect(owner->context().thread(), &QThread::finished, [&finished] { finished = true; });
    {
        SecretServiceBackend first(*owner);
        SecretServiceBackend second(*owner);
        ASSERT_EQ(first.add(testService, QStringLiteral("first"), "eins"), SecretStatus::success);
        ASSERT_EQ(second.add(testService, QStringLiteral("second"), "zwei"), SecretStatus::success);
        EXPECT_EQ(second.read(testService, QStringLiteral("first")).data, QByteArray("eins"));
        EXPECT_EQ(first.read(testService, QStringLiteral("second")).data, QByteArray("zwei"));
        EXPECT_EQ(threadsNamed("SecretJobs"), before + 1);
        EXPECT_EQ(first.remove(testService, QStringLiteral("first")), SecretStatus::success);
        EXPECT_EQ(second.remove(testService, QStringLiteral("second")), SecretStatus::success);
    }
    owner.reset();
    // Joined, not only told to quit: the thread has finished when the owner is gone.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return threadsNamed("SecretJobs") == before; }));
}

// Run with a bus address that leads nowhere.
TEST(WithoutSessionBus, NoSecretServiceIsUnreadable)
{
    SecretServiceBackend backend{TestKeyring::jobs()};
    const SecretRead read = backend.read(KeychainStore::secretsService, KeychainStore::secretsAccount);
    EXPECT_NE(read.status, SecretStatus::success);
    EXPECT_NE(read.status, SecretStatus::itemNotFound);
    EXPECT_EQ(backend.accounts(KeychainStore::apiKeyService).status, SecretStatus::unavailable);

    LogCapture log;
    TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
    EXPECT_FALSE(TestKeychain::current().string(KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    EXPECT_FALSE(TestKeychain::current().set("key", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    EXPECT_EQ(log.linesStartingWith("Keychain read failed (").size(), 1);
}

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
