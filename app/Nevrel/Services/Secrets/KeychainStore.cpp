#include "Services/Secrets/KeychainStore.h"
#include "Services/Secrets/KeychainLog.h"

#include "AppCore/SecretVault.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <utility>

// Declared in KeychainLog.h for every file of the stores.
Q_LOGGING_CATEGORY(lcKeychain, "nevrel.keychain")

namespace {

QString statusText(SecretStatus status)
{
    return QString::number(statusCode(status));
}

std::optional<QString> utf8Text(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

KeychainStore::KeychainStore(std::shared_ptr<SecretBackend> backend)
    : m_backend(std::move(backend))
    , m_state(NotLoaded{})
{
    Q_ASSERT(m_backend);
}

// Stores the vault and, on success, makes it the loaded state. An empty
// vault deletes the item.
bool KeychainStore::write(const SecretVault& vault, bool itemExists)
{
    SecretBackend& store = *m_backend;
    if (vault.isEmpty()) {
        const SecretStatus status = store.remove(KeychainStore::secretsService, KeychainStore::secretsAccount);
        if (status != SecretStatus::success && status != SecretStatus::itemNotFound) {
            qCWarning(lcKeychain).noquote()
                << QStringLiteral("Keychain delete failed (%1) for the secrets item").arg(statusText(status));
            return false;
        }
        m_state = Loaded{vault, false};
        return true;
    }

    const QByteArray data = vault.encoded();
    SecretStatus status = SecretStatus::itemNotFound;
    if (itemExists) {
        status = store.update(KeychainStore::secretsService, KeychainStore::secretsAccount, data);
    }
    // Not there after all (or never was): add it; there after all: update.
    if (!itemExists || status == SecretStatus::itemNotFound) {
        status = store.add(KeychainStore::secretsService, KeychainStore::secretsAccount, data);
        if (status == SecretStatus::duplicateItem) {
            status = store.update(KeychainStore::secretsService, KeychainStore::secretsAccount, data);
        }
    }
    if (status != SecretStatus::success) {
        qCWarning(lcKeychain).noquote()
            << QStringLiteral("Keychain write failed (%1) for the secrets item").arg(statusText(status));
        return false;
    }
    m_state = Loaded{vault, true};
    return true;
}

KeychainStore::State KeychainStore::couldNotMove(SecretStatus status)
{
    qCWarning(lcKeychain).noquote() << QStringLiteral(
                                           "Keychain: could not move an old item (%1) \u2013 trying again next launch")
                                           .arg(statusText(status));
    return Unreadable{};
}

KeychainStore::State KeychainStore::migrateLegacyItems()
{
    SecretBackend& store = *m_backend;
    SecretVault vault;
    QList<std::pair<QString, QString>> moved;
    for (const QString& service : KeychainStore::legacyServices()) {
        const SecretAccounts listed = store.accounts(service);
        // A service that cannot be searched may still hold old secrets;
        // writing the vault now would strand them for good.
        if (listed.status != SecretStatus::success && listed.status != SecretStatus::itemNotFound) {
            return couldNotMove(listed.status);
        }
        for (const QString& account : listed.accounts) {
            const SecretRead read = store.read(service, account);
            if (read.status != SecretStatus::success) {
                return couldNotMove(read.status);
            }
            const auto text = read.data ? utf8Text(*read.data) : std::nullopt;
            if (!text) {
                return couldNotMove(SecretStatus::success);
            }
            vault.set(*text, service, account);
            moved.append({service, account});
        }
    }
    if (moved.isEmpty()) {
        return Loaded{vault, false};
    }
    if (!write(vault, false)) {
        return Unreadable{};
    }
    for (const auto& [service, account] : std::as_const(moved)) {
        store.remove(service, account);
    }
    qCInfo(lcKeychain).noquote()
        << QStringLiteral("Keychain: moved %1 old item(s) into the secrets item").arg(moved.size());
    return m_state;
}

KeychainStore::State KeychainStore::load()
{
    const SecretRead read = m_backend->read(KeychainStore::secretsService, KeychainStore::secretsAccount);
    if (read.status == SecretStatus::itemNotFound) {
        return migrateLegacyItems();
    }
    if (read.status != SecretStatus::success) {
        qCWarning(lcKeychain).noquote()
            << QStringLiteral("Keychain read failed (%1) for the secrets item").arg(statusText(read.status));
        return Unreadable{};
    }
    const auto vault = read.data ? SecretVault::decode(*read.data) : std::nullopt;
    if (!vault) {
        qCWarning(lcKeychain).noquote() << QStringLiteral(
            "Keychain: secrets item is unreadable \u2013 leaving it untouched");
        return Unreadable{};
    }
    return Loaded{*vault, true};
}

KeychainStore::Loaded* KeychainStore::loaded()
{
    if (std::holds_alternative<NotLoaded>(m_state)) {
        m_state = load();
    }
    return std::get_if<Loaded>(&m_state);
}

const QStringList& KeychainStore::legacyServices()
{
    static const QStringList services{actionTokenService, apiKeyService, ruleTokenService, wireguardConfigService};
    return services;
}

std::optional<QString> KeychainStore::string(const QString& service, const QString& account)
{
    std::lock_guard guard(m_lock);
    const Loaded* current = loaded();
    return current ? current->vault.value(service, account) : std::nullopt;
}

bool KeychainStore::set(const QString& value, const QString& service, const QString& account)
{
    std::lock_guard guard(m_lock);
    const Loaded* current = loaded();
    if (!current) {
        return false;
    }
    if (current->vault.value(service, account) == value) {
        return true;
    }
    SecretVault copy = current->vault;
    copy.set(value, service, account);
    return write(copy, current->itemExists);
}

void KeychainStore::remove(const QString& service, const QString& account)
{
    std::lock_guard guard(m_lock);
    const Loaded* current = loaded();
    if (!current || !current->vault.value(service, account)) {
        return;
    }
    SecretVault copy = current->vault;
    copy.remove(service, account);
    write(copy, current->itemExists);
}

QStringList KeychainStore::accounts(const QString& service)
{
    std::lock_guard guard(m_lock);
    const Loaded* current = loaded();
    return current ? current->vault.accounts(service) : QStringList();
}

std::optional<SecretVault> KeychainStore::vault()
{
    std::lock_guard guard(m_lock);
    const Loaded* current = loaded();
    return current ? std::optional(current->vault) : std::nullopt;
}

bool KeychainStore::replace(const SecretVault& vault)
{
    std::lock_guard guard(m_lock);
    const Loaded* current = loaded();
    if (!current) {
        return false;
    }
    if (current->vault == vault) {
        return true;
    }
    return write(vault, current->itemExists);
}

SecretPresence KeychainStore::presence(const QString& service, const QString& account)
{
    std::lock_guard guard(m_lock);
    const Loaded* current = loaded();
    if (!current) {
        return SecretPresence::unreadable;
    }
    return current->vault.value(service, account) ? SecretPresence::found : SecretPresence::notFound;
}

void KeychainStore::retryUnreadable()
{
    std::lock_guard guard(m_lock);
    if (std::holds_alternative<Unreadable>(m_state)) {
        m_state = NotLoaded{};
    }
}
