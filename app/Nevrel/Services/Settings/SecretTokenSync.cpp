#include "Services/Settings/SecretTokenSync.h"
#include "Services/Settings/SettingsLog.h"

#include "Services/Secrets/KeychainStore.h"

#include "AppCore/UuidText.h"

#include <QLoggingCategory>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Id -> token and address of every non-empty token, in the order the
// entries list them; a later one with the same id replaces the earlier.
struct CurrentTokens {
    QHash<QUuid, SecretTokenSync::Bound> byId;
    std::vector<QUuid> order;

    void add(const QUuid& id, const QString& token, const QString& address)
    {
        if (token.isEmpty()) {
            return;
        }
        if (!byId.contains(id)) {
            order.push_back(id);
        }
        byId.insert(id, {token, address});
    }
};

CurrentTokens currentActionTokens(const QList<WebhookMapping>& mappings)
{
    CurrentTokens current;
    for (const WebhookMapping& mapping : mappings) {
        for (const CameraAction& action : mapping.actions) {
            current.add(action.id, action.bearerToken, SecretTokenSync::addressOf(action));
        }
    }
    return current;
}

CurrentTokens currentRuleTokens(const QList<WebhookMapping>& mappings)
{
    CurrentTokens current;
    for (const WebhookMapping& mapping : mappings) {
        for (const EventRule& rule : mapping.eventRules) {
            current.add(rule.id(), rule.bearerToken(), SecretTokenSync::addressOf(rule));
        }
    }
    return current;
}

// Removes every stored account of the services that is not among `keep`
// and that no kept record names (ids compared without regard to case).
void removeOrphans(SecretStore& secrets, const QStringList& services, const QSet<QString>& keep,
                   const QList<QByteArray>& keptRecords)
{
    QList<QByteArray> upperRecords;
    for (const QByteArray& record : keptRecords) {
        upperRecords.append(record.toUpper());
    }
    const auto namedInKeptRecord = [&](const QString& account) {
        const QByteArray id = account.toUpper().toUtf8();
        return std::any_of(upperRecords.cbegin(), upperRecords.cend(),
                           [&](const QByteArray& record) { return record.contains(id); });
    };
    for (const QString& service : services) {
        for (const QString& account : secrets.accounts(service)) {
            if (!keep.contains(account) && !namedInKeptRecord(account)) {
                secrets.remove(service, account);
            }
        }
    }
}

// Fills one empty token of a button or rule; see loadActionTokens.
template <typename Item>
void fillToken(SecretStore& secrets, const QString& service, const QString& addressService, const QUuid& id,
               const Item& item, const std::function<void(const QString&)>& setToken,
               const SecretTokenSync::AddressBefore& before, SecretTokenSync::Filled& filled)
{
    const QString account = UuidText::format(id);
    const std::optional<QString> token = secrets.string(service, account);
    if (!token) {
        return;
    }
    const QString now = SecretTokenSync::addressOf(item);
    const std::optional<QString> stored = secrets.string(addressService, account);
    if (stored) {
        if (*stored != now) {
            filled.withheld.insert(id);
            return;
        }
        filled.addresses.insert(id, *stored);
    } else {
        // Kept by an older version, without its address.
        const std::optional<QString> enteredFor = before ? before(id, now) : std::optional<QString>(now);
        if (enteredFor != now) {
            filled.withheld.insert(id);
            secrets.set(enteredFor.value_or(QString()), addressService, account);
            return;
        }
    }
    setToken(*token);
    filled.fromKeychain.insert(id, *token);
}

} // namespace

QString SecretTokenSync::addressOf(const CameraAction& action)
{
    return EventRuleWebhook(CameraAction::Methods::rawValue(action.method), action.url)
        .secretAddress()
        .value_or(QString());
}

QString SecretTokenSync::addressOf(const EventRule& rule)
{
    return rule.webhook() ? rule.webhook()->secretAddress().value_or(QString()) : QString();
}

SecretTokenSync::Filled SecretTokenSync::loadActionTokens(SecretStore& secrets, QList<WebhookMapping> mappings,
                                                          const AddressBefore& before)
{
    Filled filled;
    for (WebhookMapping& mapping : mappings) {
        for (CameraAction& action : mapping.actions) {
            if (!action.bearerToken.isEmpty()) {
                continue;
            }
            fillToken(
                secrets, KeychainStore::actionTokenService, actionTokenAddressService, action.id, action,
                [&action](const QString& token) { action.bearerToken = token; }, before, filled);
        }
    }
    filled.mappings = std::move(mappings);
    return filled;
}

SecretTokenSync::Filled SecretTokenSync::loadRuleTokens(SecretStore& secrets, QList<WebhookMapping> mappings,
                                                        const AddressBefore& before)
{
    Filled filled;
    for (WebhookMapping& mapping : mappings) {
        for (EventRule& rule : mapping.eventRules) {
            if (!rule.bearerToken().isEmpty()) {
                continue;
            }
            fillToken(
                secrets, KeychainStore::ruleTokenService, ruleTokenAddressService, rule.id(), rule,
                [&rule](const QString& token) { rule.setBearerToken(token); }, before, filled);
        }
    }
    filled.mappings = std::move(mappings);
    return filled;
}

void SecretTokenSync::Known::set(const Filled& filled)
{
    tokens = filled.fromKeychain;
    addresses = filled.addresses;
}

void SecretTokenSync::Known::merge(const Filled& filled)
{
    for (auto it = filled.fromKeychain.cbegin(); it != filled.fromKeychain.cend(); ++it) {
        tokens.insert(it.key(), it.value());
        if (const auto address = filled.addresses.constFind(it.key()); address != filled.addresses.cend()) {
            addresses.insert(it.key(), *address);
        } else {
            addresses.remove(it.key());
        }
    }
}

bool SecretTokenSync::Known::holds(const QUuid& id, const Bound& bound) const
{
    const auto address = addresses.constFind(id);
    return tokens.value(id) == bound.token && address != addresses.cend() && *address == bound.address;
}

bool SecretTokenSync::store(const QString& service, const QString& addressService, const QUuid& id, const Bound& bound,
                            const Known& known)
{
    // The token first: should its address not follow, the one kept before
    // stands for another address, or none for the address it has now, and
    // the token goes to no other host.
    const QString account = UuidText::format(id);
    if (known.tokens.value(id) != bound.token && !m_secrets.set(bound.token, service, account)) {
        return false;
    }
    const auto address = known.addresses.constFind(id);
    return (address != known.addresses.cend() && *address == bound.address) ||
           m_secrets.set(bound.address, addressService, account);
}

void SecretTokenSync::syncRuleTokens(const QList<WebhookMapping>& mappings)
{
    const CurrentTokens current = currentRuleTokens(mappings);
    for (const QUuid& id : current.order) {
        const Bound& bound = current.byId[id];
        if (m_rules.holds(id, bound) || m_refusedRuleTokens.value(id) == bound) {
            continue;
        }
        if (store(KeychainStore::ruleTokenService, ruleTokenAddressService, id, bound, m_rules)) {
            m_rules.tokens.insert(id, bound.token);
            m_rules.addresses.insert(id, bound.address);
            m_refusedRuleTokens.remove(id);
        } else {
            m_refusedRuleTokens.insert(id, bound);
            if (!m_loggedRuleTokenRefusal) {
                m_loggedRuleTokenRefusal = true;
                qCWarning(lcSettings).noquote()
                    << "SettingsStore: event rule token could not be stored in the keychain (kept in memory only)";
            }
        }
    }
    for (auto it = m_refusedRuleTokens.begin(); it != m_refusedRuleTokens.end();) {
        const auto now = current.byId.constFind(it.key());
        if (now == current.byId.cend() || *now != it.value()) {
            it = m_refusedRuleTokens.erase(it);
        } else {
            ++it;
        }
    }
    removeVanished(m_rules, current.byId, KeychainStore::ruleTokenService, ruleTokenAddressService);
}

QSet<QUuid> SecretTokenSync::syncActionTokens(const QList<WebhookMapping>& mappings)
{
    const CurrentTokens current = currentActionTokens(mappings);
    QSet<QUuid> refused;
    for (const QUuid& id : current.order) {
        const Bound& bound = current.byId[id];
        if (m_actions.holds(id, bound)) {
            continue;
        }
        if (store(KeychainStore::actionTokenService, actionTokenAddressService, id, bound, m_actions)) {
            m_actions.tokens.insert(id, bound.token);
            m_actions.addresses.insert(id, bound.address);
            m_refusedActionTokens.remove(id);
        } else {
            refused.insert(id);
            m_refusedActionTokens.insert(id, bound);
        }
    }
    for (auto it = m_refusedActionTokens.begin(); it != m_refusedActionTokens.end();) {
        const auto now = current.byId.constFind(it.key());
        if (now == current.byId.cend() || *now != it.value()) {
            it = m_refusedActionTokens.erase(it);
        } else {
            ++it;
        }
    }
    removeVanished(m_actions, current.byId, KeychainStore::actionTokenService, actionTokenAddressService);
    return refused;
}

QHash<QUuid, SecretStore::WriteState> SecretTokenSync::writeStates(const QList<WebhookMapping>& mappings)
{
    QHash<QUuid, SecretStore::WriteState> states;
    const auto add = [&](const CurrentTokens& current, const Known& known, const QHash<QUuid, Bound>& refusedAtOnce,
                         const QString& service, const QString& addressService) {
        for (const QUuid& id : current.order) {
            const Bound& bound = current.byId[id];
            if (refusedAtOnce.value(id) == bound) {
                states.insert(id, SecretStore::WriteState::refused);
            } else if (known.holds(id, bound)) {
                // Stored only when both the token and its address are.
                const QString account = UuidText::format(id);
                const SecretStore::WriteState token = m_secrets.writeState(service, account);
                const SecretStore::WriteState address = m_secrets.writeState(addressService, account);
                states.insert(id, token == SecretStore::WriteState::stored ? address : token);
            }
        }
    };
    add(currentRuleTokens(mappings), m_rules, m_refusedRuleTokens, KeychainStore::ruleTokenService,
        ruleTokenAddressService);
    add(currentActionTokens(mappings), m_actions, m_refusedActionTokens, KeychainStore::actionTokenService,
        actionTokenAddressService);
    return states;
}

void SecretTokenSync::removeVanished(Known& known, const QHash<QUuid, Bound>& current, const QString& service,
                                     const QString& addressService)
{
    // In id order, so the calls do not depend on hashing.
    std::vector<QUuid> vanished;
    for (auto it = known.tokens.cbegin(); it != known.tokens.cend(); ++it) {
        if (!current.contains(it.key())) {
            vanished.push_back(it.key());
        }
    }
    std::sort(vanished.begin(), vanished.end(),
              [](const QUuid& a, const QUuid& b) { return UuidText::format(a) < UuidText::format(b); });
    for (const QUuid& id : vanished) {
        m_secrets.remove(service, UuidText::format(id));
        m_secrets.remove(addressService, UuidText::format(id));
        known.tokens.remove(id);
        known.addresses.remove(id);
    }
}

void SecretTokenSync::deleteOrphanedRuleTokens(const QList<WebhookMapping>& mappings,
                                               const QList<QByteArray>& keptRecords)
{
    QSet<QString> ids;
    for (const WebhookMapping& mapping : mappings) {
        for (const EventRule& rule : mapping.eventRules) {
            ids.insert(UuidText::format(rule.id()));
        }
    }
    removeOrphans(m_secrets, {KeychainStore::ruleTokenService, ruleTokenAddressService}, ids, keptRecords);
}

void SecretTokenSync::deleteOrphanedActionTokens(const QList<WebhookMapping>& mappings,
                                                 const QList<QByteArray>& keptRecords)
{
    QSet<QString> ids;
    for (const WebhookMapping& mapping : mappings) {
        for (const CameraAction& action : mapping.actions) {
            ids.insert(UuidText::format(action.id));
        }
    }
    removeOrphans(m_secrets, {KeychainStore::actionTokenService, actionTokenAddressService}, ids, keptRecords);
}

void SecretTokenSync::setKeychainTokens(const Filled& filled)
{
    m_actions.set(filled);
}

void SecretTokenSync::setKeychainRuleTokens(const Filled& filled)
{
    m_rules.set(filled);
}

void SecretTokenSync::mergeKeychainTokens(const Filled& filled)
{
    m_actions.merge(filled);
}

void SecretTokenSync::mergeKeychainRuleTokens(const Filled& filled)
{
    m_rules.merge(filled);
}
