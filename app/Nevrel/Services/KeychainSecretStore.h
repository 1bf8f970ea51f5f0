/*
 * Lets code that knows only the SecretStore interface reach the KeychainStore functions, so that
 * another implementation can be passed in their place without a change to that code.
 */
#pragma once

#include "Services/SecretStore.h"

// The keychain store of the application as a SecretStore.
class KeychainSecretStore : public SecretStore {
public:
    std::optional<QString> string(const QString& service, const QString& account) override;
    bool set(const QString& value, const QString& service, const QString& account) override;
    void remove(const QString& service, const QString& account) override;
    QStringList accounts(const QString& service) override;
    SecretPresence presence(const QString& service, const QString& account) override;
    void retryUnreadable() override;
};
