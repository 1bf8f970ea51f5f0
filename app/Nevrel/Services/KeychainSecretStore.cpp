/*
 * Hands each call of the SecretStore interface to the KeychainStore function of the same name and
 * returns its result unchanged. The class holds no data of its own, so all its objects work on the
 * same underlying store.
 */
#include "Services/KeychainSecretStore.h"

#include "Services/KeychainStore.h"

std::optional<QString> KeychainSecretStore::string(const QString& service, const QString& account)
{
    return KeychainStore::string(service, account);
}

bool KeychainSecretStore::set(const QString& value, const QString& service, const QString& account)
{
    return KeychainStore::set(value, service, account);
}

void KeychainSecretStore::remove(const QString& service, const QString& account)
{
    KeychainStore::remove(service, account);
}

QStringList KeychainSecretStore::accounts(const QString& service)
{
    return KeychainStore::accounts(service);
}

SecretPresence KeychainSecretStore::presence(const QString& service, const QString& account)
{
    return KeychainStore::presence(service, account);
}

void KeychainSecretStore::retryUnreadable()
{
    KeychainStore::retryUnreadable();
}
