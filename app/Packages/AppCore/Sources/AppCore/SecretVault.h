#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <map>
#include <optional>

// Every secret the application keeps (console API key, bearer tokens of
// buttons and rules, the tunnel configuration), as service -> account ->
// secret. The keychain store keeps the whole vault in one keychain item.
// A service never maps to an empty account map.
class SecretVault {
public:
    // Orders texts by Unicode code point, so keys come out the same way on
    // every platform and equal vaults encode to equal bytes.
    struct CodePointLess {
        bool operator()(QStringView a, QStringView b) const;
        bool operator()(const QString& a, const QString& b) const { return (*this)(QStringView(a), QStringView(b)); }
    };
    using Accounts = std::map<QString, QString, CodePointLess>;
    using Entries = std::map<QString, Accounts, CodePointLess>;

    SecretVault() = default;
    // Services with an empty account map are dropped.
    explicit SecretVault(Entries entries);

    std::optional<QString> value(const QString& service, const QString& account) const;
    // Stores the secret, replacing one already there. An empty secret is a
    // secret like any other, not a removal.
    void set(const QString& secret, const QString& service, const QString& account);
    // Removes the account, and the service with its last account. Absent
    // service or account: nothing happens.
    void remove(const QString& service, const QString& account);
    // Account names of the service in ascending code-point order.
    QStringList accounts(const QString& service) const;
    bool isEmpty() const { return m_entries.empty(); }
    const Entries& entries() const { return m_entries; }

    // Compact JSON with sorted keys at both levels; "{}" when empty.
    QByteArray encoded() const;
    // Nothing unless the data is a JSON object whose every value is an
    // object of strings; never a partial vault.
    static std::optional<SecretVault> decode(QByteArrayView data);

    bool operator==(const SecretVault&) const = default;

private:
    Entries m_entries;
};
