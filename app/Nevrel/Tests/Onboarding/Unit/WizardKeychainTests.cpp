/*
 * Runs the end of the wizard against the real settings, tunnel and secret stores, with only the
 * keyring, console, routing, timers and login item faked. The model finishes through
 * StoreOnboardingSettings, and the keyring's answer decides whether the wizard ends or returns to
 * the key step. That answer arrives later, so the test waits in the event loop before it looks at
 * the stores.
 */
#include "OnboardingFakes.h"
#include "Support/FakeSecretBackend.h"
#include "Support/FakeTimers.h"
#include "Support/SettingsStoreHarness.h"
#include "Support/TestKeychain.h"

#include "Platform/MemoryUserDefaults.h"
#include "Services/Onboarding/OnboardingModel.h"
#include "Services/Onboarding/StoreOnboardingSettings.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include "AppCore/Date.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

// The wizard's last step over the application's own stores, with a keyring
// that refuses to store.
class WizardKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        TestKeychain::restart(keyring);
        secrets.load();
        // Loading runs in the background, and the stores below are built only once the secrets are
        // ready.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));
        settings = std::make_unique<SettingsStore>(
            SettingsStore::Environment{defaults, secrets, loginItem, [] { return Date::now(); }});
        tunnel = std::make_unique<TunnelStore>(defaults, secrets, timers);
        storeSettings = std::make_unique<StoreOnboardingSettings>(*settings, *tunnel, secrets);
        model = std::make_unique<OnboardingModel>(console, routing, *storeSettings);
        model->setOnFinish([this] { ++finishes; });
        // Fills in what the skipped pages would have collected, so that finish has an address and
        // a key to store.
        model->setSelectedHost(QStringLiteral("192.168.1.1"));
        model->setApiKey(QStringLiteral("neuer-schluessel"));
        model->setStep(OnboardingModel::Step::travel);
    }
    void TearDown() override
    {
        // Takes the objects down in the reverse order of their making, so none outlives a store it
        // refers to. The secrets shut down last, and a fresh keyring then keeps this one out of
        // the next test.
        model.reset();
        storeSettings.reset();
        tunnel.reset();
        settings.reset();
        secrets.shutDown();
        TestKeychain::restart(std::make_shared<FakeSecretBackend>());
    }

    std::shared_ptr<FakeSecretBackend> keyring = std::make_shared<FakeSecretBackend>();
    KeychainSecretStore secrets{keyring};
    MemoryUserDefaults defaults;
    FakeLoginItem loginItem;
    std::unique_ptr<SettingsStore> settings;
    FakeTimers timers;
    std::unique_ptr<TunnelStore> tunnel;
    std::unique_ptr<StoreOnboardingSettings> storeSettings;
    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    std::unique_ptr<OnboardingModel> model;
    int finishes = 0;
};

TEST_F(WizardKeychainTest, ARefusedKeyTakesTheWizardBackToTheKeyWithTheError)
{
    keyring->addFailure = SecretStatus::accessDenied;
    model->finish();
    // Waits for either outcome, so a wizard that wrongly ends fails at the check below instead of
    // by running out of time.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return finishes > 0 || model->keyError().has_value(); }));
    EXPECT_EQ(finishes, 0) << "the wizard stays open";
    EXPECT_EQ(model->step(), OnboardingModel::Step::key);
    EXPECT_EQ(model->keyError(), QStringLiteral("Der Schlüsselbund hat den API-Schlüssel nicht angenommen."));
    EXPECT_TRUE(settings->protectAPIKey().isEmpty());
    EXPECT_TRUE(settings->protectHost().isEmpty()) << "nothing else was written";
    EXPECT_EQ(routing.reconnects, 0);

    // Once the keyring takes it, the wizard ends with the key stored.
    keyring->addFailure = SecretStatus::success;
    // The refusal moved the model to the key step, so it is put back before the second try.
    model->setStep(OnboardingModel::Step::travel);
    model->finish();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return finishes == 1; }));
    EXPECT_EQ(settings->protectHost(), QStringLiteral("192.168.1.1"));
    // Restarted on the same keyring, so that the key is read back from what the keyring holds.
    TestKeychain::restart(keyring);
    EXPECT_EQ(TestKeychain::current().string(KeychainStore::apiKeyService, KeychainStore::defaultAccount),
              QStringLiteral("neuer-schluessel"));
}

} // namespace
