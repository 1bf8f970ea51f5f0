// Runs only under the settings tests' with-test-keyring.sh, against a
// throw-away GNOME Keyring: the tunnel store while the keyring is locked or
// no secret service answers.

#include "Support/FakeTimers.h"
#include "Support/LogCapture.h"
#include "Support/TestKeychain.h"
#include "TestKeyring.h"

#include "Platform/MemoryUserDefaults.h"
#include "Platform/SecretServiceBackend.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Support/FakeSecretStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace TestKeyring;

namespace {

// The log checks search for the word PrivateKey, so this text has to contain it for them to prove
// anything.
const QString configText = QStringLiteral("[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n");
// Every part a reset drops is filled in here (summary and last connection), so a kept record and
// one reduced to its mode can't compare equal.
const TunnelRecord storedRecord{
    TunnelMode::always, QString("home.conf"),
    TunnelConfigSummary{"vpn.example.org:51820", {"10.8.0.2/32"}, {"192.168.1.0/24"}, {}, {}},
    TunnelLastConnection{Date::fromSecondsSinceReference(1000), NetworkKind::ethernet}};

// Each test begins with an open keyring, neither of the two entries in it, and a record in the
// defaults that claims a configuration. A test that wants the text to exist stores it itself,
// while the keyring is still open.
class TunnelStoreKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // keyring left locked.
        ASSERT_FALSE(loginKeyringLocked()) << "the test keyring is locked";
        freshProcess();
        TestKeychain::current().remove(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount);
        TestKeychain::current().remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
        freshProcess();
        defaults.setData(TunnelStore::defaultsKey, *storedRecord.encoded());
        // Seeding the record is a write too. Counting starts after it, so that totalWrites() == 0
        // later speaks for the store alone.
        defaults.resetWriteCounts();
    }
    void TearDown() override
    {
        // A failed assertion can leave a test while the keyring is locked. Without this unlock the
        // next SetUp would fail as well.
        if (loginKeyringLocked()) {
            EXPECT_TRUE(unlockLoginKeyring());
        }
    }
    // The keychain store as a newly started application finds it.
    static void freshProcess() { TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs())); }

    // A test may build several stores over these members in turn; the later one then finds what
    // the earlier one left, as after a restart of the application.
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    MemoryUserDefaults defaults;
    FakeTimers timers;
};

TEST_F(TunnelStoreKeyringTest, ALockedKeyringAtStartKeepsTheRecordUntilItOpens)
{
    ASSERT_TRUE(
        TestKeychain::current().set(configText, KeychainStore::wireguardConfigService, KeychainStore::defaultAccount));
    ASSERT_TRUE(lockLoginKeyring());
    // The restart comes after the lock, so the store's first look at the keychain already meets
    // the locked keyring.
    freshProcess();

    LogCapture log;
    TunnelStore store(defaults, secrets, timers);
    EXPECT_EQ(store.record(), storedRecord);
    // Pending means the store could not yet compare the record with the keychain. It must not
    // write in this state, or a merely locked keyring would cost the user the record.
    EXPECT_TRUE(store.reconcilePending());
    EXPECT_EQ(defaults.totalWrites(), 0);
    EXPECT_EQ(store.storedConfig(), std::nullopt);

    ASSERT_TRUE(unlockLoginKeyring());
    // advance() takes seconds and the constant is in milliseconds. Dividing by 1000.0 keeps the
    // fraction, so the clock lands on the first retry and not before it.
    timers.advance(TunnelStore::firstRetryMs / 1000.0);
    EXPECT_FALSE(store.reconcilePending());
    EXPECT_EQ(store.record(), storedRecord);
    EXPECT_EQ(store.storedConfig(), configText);
    // Still no write after the retry: finding the text confirms the record, which needs no saving.
    EXPECT_EQ(defaults.totalWrites(), 0);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("PrivateKey")) << line.toStdString();
    }
}

// The counterpart of the test above: the record is again kept while locked, but the retry finds no
// text and so drops what described it.
TEST_F(TunnelStoreKeyringTest, AfterUnlockingAMissingTextResetsTheRecord)
{
    // The secrets item exists (another secret), only the tunnel's entry is
    // missing; locked, the store cannot tell.
    ASSERT_TRUE(TestKeychain::current().set("api-key", KeychainStore::apiKeyService, KeychainStore::defaultAccount));
    ASSERT_TRUE(lockLoginKeyring());
    freshProcess();
    TunnelStore store(defaults, secrets, timers);
    EXPECT_EQ(store.record(), storedRecord);

    ASSERT_TRUE(unlockLoginKeyring());
    timers.advance(TunnelStore::firstRetryMs / 1000.0);
    // Only the mode outlives the reset, since it is the user's choice and doesn't depend on a
    // configuration being there.
    EXPECT_EQ(store.record(), TunnelRecord{TunnelMode::always});
    EXPECT_EQ(defaults.data(TunnelStore::defaultsKey), QByteArray(R"({"mode":"always"})"));
    TestKeychain::current().remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
}

TEST_F(TunnelStoreKeyringTest, ALockedKeyringWithoutAnySecretsItemIsDefinite)
{
    // No secrets item at all: locked or not, there is no configuration.
    ASSERT_TRUE(lockLoginKeyring());
    freshProcess();
    TunnelStore store(defaults, secrets, timers);
    // No unlock and no timer step come before this check: the constructor alone settles the
    // matter, despite the lock.
    EXPECT_FALSE(store.reconcilePending());
    EXPECT_EQ(store.record(), TunnelRecord{TunnelMode::always});
}

// Three stages: a store that has matched record and text, a removal the locked keyring refuses,
// and a second store that finds the leftover text and deletes it.
TEST_F(TunnelStoreKeyringTest, RemovingWhileLockedIsLoggedAndRepairedAtTheNextStart)
{
    ASSERT_TRUE(
        TestKeychain::current().set(configText, KeychainStore::wireguardConfigService, KeychainStore::defaultAccount));
    freshProcess();
    TunnelStore store(defaults, secrets, timers);
    ASSERT_FALSE(store.reconcilePending());
    ASSERT_TRUE(lockLoginKeyring());
    freshProcess();

    LogCapture log;
    store.remove();
    // The record is reset even though the deletion failed. That mismatch, a text without a record
    // of it, is what the next start recognises.
    EXPECT_EQ(store.record(), TunnelRecord{TunnelMode::always});
    EXPECT_EQ(log.linesStartingWith("Tunnel"),
              QStringList{QString::fromUtf8("Tunnel: Konfiguration konnte nicht gelöscht werden")});

    ASSERT_TRUE(unlockLoginKeyring());
    freshProcess();
    // Shows that the text really outlived remove(). Otherwise the check after the restart would
    // pass without any repair.
    ASSERT_EQ(TestKeychain::current().string(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount),
              configText);
    // The repair happens in the constructor; it has the same defaults, whose record no longer
    // mentions a configuration.
    TunnelStore restarted(defaults, secrets, timers);
    EXPECT_EQ(TestKeychain::current().string(KeychainStore::wireguardConfigService, KeychainStore::defaultAccount),
              std::nullopt);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("PrivateKey")) << line.toStdString();
    }
}

// Run with a bus address that leads nowhere, as at an early autostart.
TEST(WithoutSessionBus, NoSecretServiceKeepsTheRecord)
{
    // Built without the fixture, whose SetUp insists on an open keyring and could not pass here.
    MemoryUserDefaults defaults;
    defaults.setData(TunnelStore::defaultsKey, *storedRecord.encoded());
    defaults.resetWriteCounts();
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    TestKeychain::restart(std::make_shared<SecretServiceBackend>(TestKeyring::jobs()));
    FakeTimers timers;
    TunnelStore store(defaults, secrets, timers);
    EXPECT_EQ(store.record(), storedRecord);
    // An absent service counts like a locked keyring: undecided, so the record stays and nothing
    // is written.
    EXPECT_TRUE(store.reconcilePending());
    EXPECT_EQ(defaults.totalWrites(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
