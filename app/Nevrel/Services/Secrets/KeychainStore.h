#pragma once

#include "Platform/SecretBackend.h"
#include "Services/SecretPresence.h"

#include "AppCore/SecretVault.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

// Every secret of the application (console API key, button and rule tokens,
// the tunnel configuration) kept in one item of the desktop's secret store,
// whose data is a SecretVault. Callers address secrets by service and
// account as if each had an item of its own.
//
// The item is read once per store and cached; every change rewrites it.
// An item that exists but cannot be read (a locked keyring, a missing secret
// service, data that is no vault) makes the store unreadable for the rest of
// its life: nothing is found and nothing is written, so the item is never
// overwritten. Older one-secret items under `legacyServices()` are moved
// into the vault the first time no secrets item exists.
//
// One lock serialises all operations and backend calls; any thread may call.
// The application has one, on its keychain thread (see KeychainSecretStore).
class KeychainStore {
public:
    // Keeps its item in `backend`.
    explicit KeychainStore(std::shared_ptr<SecretBackend> backend);
    KeychainStore(const KeychainStore&) = delete;
    KeychainStore& operator=(const KeychainStore&) = delete;

    inline static const QString secretsService = QStringLiteral("com.quillory.Nevrel.secrets");
    inline static const QString secretsAccount = QStringLiteral("vault");

    inline static const QString apiKeyService = QStringLiteral("com.quillory.Nevrel.protect-api-key");
    // The console (its canonical address) the API key was entered for.
    inline static const QString apiKeyConsoleService = QStringLiteral("com.quillory.Nevrel.protect-api-key-console");
    inline static const QString actionTokenService = QStringLiteral("com.quillory.Nevrel.action-token");
    inline static const QString ruleTokenService = QStringLiteral("com.quillory.Nevrel.rule-token");
    inline static const QString wireguardConfigService = QStringLiteral("com.quillory.Nevrel.wireguard-config");
    // Account of the single-valued secrets (API key, tunnel configuration).
    inline static const QString defaultAccount = QStringLiteral("default");

    // Services whose older one-secret items are moved into the vault.
    static const QStringList& legacyServices();

    SecretBackend& backend() const { return *m_backend; }

    // The secret; nothing when there is none or the store is unreadable.
    std::optional<QString> string(const QString& service, const QString& account);
    // True when the value was already stored or the item was rewritten;
    // false when unreadable or the write failed (the cache stays as it was).
    // An empty text is stored like any other.
    bool set(const QString& value, const QString& service, const QString& account);
    // Nothing happens when there is no such secret or the store is
    // unreadable; a failed rewrite is only logged. The last secret going
    // removes the item.
    void remove(const QString& service, const QString& account);
    // Sorted; empty when unreadable.
    QStringList accounts(const QString& service);
    // Tells a missing secret from an unreadable store.
    SecretPresence presence(const QString& service, const QString& account);
    // An unreadable store reads its item afresh at the next call; nothing
    // changes when it was readable. Until then it stays unreadable.
    void retryUnreadable();

    // Every secret at once, loading the item first when needed; nothing when
    // the store is unreadable.
    std::optional<SecretVault> vault();
    // Makes the stored secrets exactly `vault`, in one rewrite (none when
    // nothing changes); false like `set`.
    bool replace(const SecretVault& vault);

private:
    struct NotLoaded { };
    struct Unreadable { };
    struct Loaded {
        SecretVault vault;
        bool itemExists = false;
    };
    using State = std::variant<NotLoaded, Unreadable, Loaded>;

    // All below run with the lock held (it is not re-entrant).
    bool write(const SecretVault& vault, bool itemExists);
    State migrateLegacyItems();
    static State couldNotMove(SecretStatus status);
    State load();
    // The loaded state, loading it first when needed; nothing when unreadable.
    Loaded* loaded();

    const std::shared_ptr<SecretBackend> m_backend;
    std::mutex m_lock; // guards m_state
    State m_state;
};
