#pragma once

#include "FakeSecretBackend.h"

#include "Services/Secrets/KeychainStore.h"

#include <memory>

// The keychain store of one run of the application, as the tests reach it:
// they read and write the keyring through it as the application's keychain
// thread does, and `restart` begins the next run (nothing cached) on a
// keyring. Until a test chooses one, the keyring is an empty in-memory one.
namespace TestKeychain {

struct Run {
    std::shared_ptr<SecretBackend> keyring;
    std::unique_ptr<KeychainStore> store;
};

inline Run& run()
{
    static Run current;
    return current;
}

inline void restart(std::shared_ptr<SecretBackend> keyring)
{
    run().store = std::make_unique<KeychainStore>(keyring);
    run().keyring = std::move(keyring);
}

inline KeychainStore& current()
{
    if (!run().store) {
        restart(std::make_shared<FakeSecretBackend>());
    }
    return *run().store;
}

// The keyring of the current run.
inline std::shared_ptr<SecretBackend> keyring()
{
    current();
    return run().keyring;
}

} // namespace TestKeychain
