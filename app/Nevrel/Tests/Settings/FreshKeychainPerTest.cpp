// No test of this binary may reach the desktop's real keyring: before each
// test the keychain store gets an empty in-memory one. A test that needs
// particular contents sets its own backend in its set-up.

#include "Support/FakeSecretBackend.h"
#include "Support/TestKeychain.h"

#include "Services/Secrets/KeychainStore.h"

#include <gtest/gtest.h>

namespace {

class FreshKeychainPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        TestKeychain::restart(std::make_shared<FakeSecretBackend>());
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshKeychainPerTest);
    return true;
}();

} // namespace
