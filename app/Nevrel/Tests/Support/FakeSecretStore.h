#pragma once

#include "TestKeychain.h"

#include "Services/Secrets/KeychainStore.h"
#include "Services/Secrets/SecretStore.h"

#include <QHash>
#include <QStringList>

#include <optional>

// A secret store that notes every call but `presence` as
// "<call> <service> <account>" and keeps the secrets either in a hash
// (`refuse` then makes every write fail) or in the test keychain, called in
// place: the tests read what they wrote at once (the application's store
// works on a keychain thread and answers later), and each change is in the
// keyring when the call returns.
class FakeSecretStore : public SecretStore {
public:
    enum class Keeping { inMemory, inTestKeychain };

    explicit FakeSecretStore(Keeping keeping = Keeping::inMemory)
        : m_keeping(keeping)
    {
    }

    QHash<QString, QString> values; // in memory: "<service>/<account>" to secret
    bool refuse = false; // in memory: every write fails
    bool missingService = false; // says no keyring service runs
    QStringList calls;

    std::optional<QString> string(const QString& service, const QString& account) override
    {
        calls.append(QStringLiteral("string %1 %2").arg(service, account));
        return read(service, account);
    }
    bool set(const QString& value, const QString& service, const QString& account) override
    {
        calls.append(QStringLiteral("set %1 %2").arg(service, account));
        if (m_keeping == Keeping::inTestKeychain)
            return TestKeychain::current().set(value, service, account);
        if (refuse)
            return false;
        values.insert(key(service, account), value);
        return true;
    }
    void remove(const QString& service, const QString& account) override
    {
        calls.append(QStringLiteral("remove %1 %2").arg(service, account));
        if (m_keeping == Keeping::inTestKeychain)
            TestKeychain::current().remove(service, account);
        else
            values.remove(key(service, account));
    }
    QStringList accounts(const QString& service) override
    {
        calls.append(QStringLiteral("accounts %1").arg(service));
        if (m_keeping == Keeping::inTestKeychain)
            return TestKeychain::current().accounts(service);
        return {};
    }
    SecretPresence presence(const QString& service, const QString& account) override
    {
        if (m_keeping == Keeping::inTestKeychain)
            return TestKeychain::current().presence(service, account);
        return read(service, account) ? SecretPresence::found : SecretPresence::notFound;
    }
    bool serviceMissing() const override { return missingService; }
    void retryUnreadable() override
    {
        if (m_keeping == Keeping::inTestKeychain)
            TestKeychain::current().retryUnreadable();
    }

    // The calls of one kind ("set", "remove", ...).
    QStringList callsOf(const QString& kind) const
    {
        QStringList matching;
        for (const QString& call : calls) {
            if (call.startsWith(kind + QLatin1Char(' ')))
                matching.append(call);
        }
        return matching;
    }

private:
    static QString key(const QString& service, const QString& account) { return service + QLatin1Char('/') + account; }

    std::optional<QString> read(const QString& service, const QString& account) const
    {
        if (m_keeping == Keeping::inTestKeychain)
            return TestKeychain::current().string(service, account);
        const auto found = values.constFind(key(service, account));
        if (found == values.constEnd())
            return std::nullopt;
        return *found;
    }

    Keeping m_keeping;
};
