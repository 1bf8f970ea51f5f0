#pragma once

#include "Services/Secrets/KeychainStore.h"
#include "Services/Secrets/SecretStore.h"
#include "TestKeychain.h"

// The keychain store called in place, so the tests read what they wrote at
// once (the application's store works on a keychain thread and answers
// later).
class DirectSecretStore : public SecretStore {
public:
    std::optional<QString> string(const QString& service, const QString& account) override
    {
        return TestKeychain::current().string(service, account);
    }
    bool set(const QString& value, const QString& service, const QString& account) override
    {
        return TestKeychain::current().set(value, service, account);
    }
    void remove(const QString& service, const QString& account) override
    {
        TestKeychain::current().remove(service, account);
    }
    QStringList accounts(const QString& service) override { return TestKeychain::current().accounts(service); }
    SecretPresence presence(const QString& service, const QString& account) override
    {
        return TestKeychain::current().presence(service, account);
    }
    void retryUnreadable() override { TestKeychain::current().retryUnreadable(); }
};
