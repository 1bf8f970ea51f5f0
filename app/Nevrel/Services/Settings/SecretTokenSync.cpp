#include "Services/Settings/SecretTokenSync.h"
#include "Services/Settings/SettingsLog.h"

#include "Services/Secrets/KeychainStore.h"

#include "AppCore/UuidText.h"

#include <QLoggingCategory>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Id -> token of every non-empty token, in the order the entries list
// them; a later one with the same id replaces the earlier token.
struct CurrentTokens {
    QHash<QUuid, QString> byId;
    std::vector<QUuid> order;

    void add(const QUuid& id, const QString& token)
    {
        if (token.isEmpty()) {
            return;
        }
        if (!byId.contains(id)) {
            order.push_back(id);
        }
        byId.insert(id, token);
    }
};

CurrentTokens currentActionTokens(const QList<WebhookMapping>& mappings)
{
    CurrentTokens current;
    for (const WebhookMapping& mapping : mappings) {
        for (const CameraAction& action : mapping.actions) {
            current.add(action.id, action.bearerToken);
        }
    }
    return current;
}

CurrentTokens currentRuleTokens(const QList<WebhookMapping>& mappings)
{
    CurrentTokens current;
    for (const WebhookMapping& mapping : mappings) {
        for (const EventRule& rule : mapping.eventRules) {
            current.add(rule.id(), rule.bearerToken());
        }
    }
    return current;
}

// Removes every stored account of the service that is not among `keep`
// and that no kept record names (ids compared without regard to case).
void removeOrphans(SecretStore& secrets, const QString& service, const QSet<QString>& keep,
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
    for (const QString& account : secrets.accounts(service)) {
        if (!keep.contains(account) && !namedInKeptRecord(account)) {
            secrets.remove(service, account);
        }
    }
}

} // namespace

SecretTokenSync::Filled SecretTokenSync::loadActionTokens(SecretStore& secrets, QList<WebhookMapping> mappings)
{
    Filled filled;
    for (WebhookMapping& mapping : mappings) {
        for (CameraAction& action : mapping.actions) {
            if (!action.bearerToken.isEmpty()) {
                continue;
            }
            if (auto token = secrets.string(KeychainStore::actionTokenService, UuidText::format(action.id))) {
                action.bearerToken = *token;
                filled.fromKeychain.insert(action.id, *token);
            }
        }
    }
    filled.mappings = std::move(mappings);
    return filled;
}

SecretTokenSync::Filled SecretTokenSync::loadRuleTokens(SecretStore& secrets, QList<WebhookMapping> mappings,
                                                        const std::function<bool(const EventRule&)>& mayFill)
{
    Filled filled;
    for (WebhookMapping& mapping : mappings) {
        for (EventRule& rule : mapping.eventRules) {
            if (!rule.bearerToken().isEmpty()) {
                continue;
            }
            if (auto token = secrets.string(KeychainStore::ruleTokenService, UuidText::format(rule.id()))) {
                if (mayFill && !mayFill(rule)) {
                    filled.withheld.insert(rule.id());
                    continue;
                }
                rule.setBearerToken(*token);
                filled.fromKeychain.insert(rule.id(), *token);
            }
        }
    }
    filled.mappings = std::move(mappings);
    return filled;
}

void SecretTokenSync::syncRuleTokens(const QList<WebhookMapping>& mappings)
{
    const CurrentTokens current = currentRuleTokens(mappings);
    for (const QUuid& id : current.order) {
        const QString& token = current.byId[id];
        // Tokens here are never empty, so an absent id never matches.
        if (m_keychainRuleTokens.value(id) == token || m_refusedRuleTokens.value(id) == token) {
            continue;
        }
        if (m_secrets.set(token, KeychainStore::ruleTokenService, UuidText::format(id))) {
            m_keychainRuleTokens.insert(id, token);
            m_refusedRuleTokens.remove(id);
        } else {
            m_refusedRuleTokens.insert(id, token);
            if (!m_loggedRuleTokenRefusal) {
                m_loggedRuleTokenRefusal = true;
                qCWarning(lcSettings).noquote()
                    << "SettingsStore: event rule token could not be stored in the keychain (kept in memory only)";
            }
        }
    }
    for (auto it = m_refusedRuleTokens.begin(); it != m_refusedRuleTokens.end();) {
        if (current.byId.value(it.key()) != it.value()) {
            it = m_refusedRuleTokens.erase(it);
        } else {
            ++it;
        }
    }
    removeVanished(m_keychainRuleTokens, current.byId, KeychainStore::ruleTokenService);
}

QSet<QUuid> SecretTokenSync::syncActionTokens(const QList<WebhookMapping>& mappings)
{
    const CurrentTokens current = currentActionTokens(mappings);
    QSet<QUuid> refused;
    for (const QUuid& id : current.order) {
        const QString& token = current.byId[id];
        if (m_keychainTokens.value(id) == token) {
            continue;
        }
        if (m_secrets.set(token, KeychainStore::actionTokenService, UuidText::format(id))) {
            m_keychainTokens.insert(id, token);
            m_refusedActionTokens.remove(id);
        } else {
            refused.insert(id);
            m_refusedActionTokens.insert(id, token);
        }
    }
    for (auto it = m_refusedActionTokens.begin(); it != m_refusedActionTokens.end();) {
        if (current.byId.value(it.key()) != it.value()) {
            it = m_refusedActionTokens.erase(it);
        } else {
            ++it;
        }
    }
    removeVanished(m_keychainTokens, current.byId, KeychainStore::actionTokenService);
    return refused;
}

QHash<QUuid, SecretStore::WriteState> SecretTokenSync::writeStates(const QList<WebhookMapping>& mappings)
{
    QHash<QUuid, SecretStore::WriteState> states;
    const auto add = [&](const CurrentTokens& current, const QHash<QUuid, QString>& known,
                         const QHash<QUuid, QString>& refusedAtOnce, const QString& service) {
        for (const QUuid& id : current.order) {
            const QString& token = current.byId[id];
            if (refusedAtOnce.value(id) == token) {
                states.insert(id, SecretStore::WriteState::refused);
            } else if (known.value(id) == token) {
                states.insert(id, m_secrets.writeState(service, UuidText::format(id)));
            }
        }
    };
    add(currentRuleTokens(mappings), m_keychainRuleTokens, m_refusedRuleTokens, KeychainStore::ruleTokenService);
    add(currentActionTokens(mappings), m_keychainTokens, m_refusedActionTokens, KeychainStore::actionTokenService);
    return states;
}

void SecretTokenSync::removeVanished(QHash<QUuid, QString>& known, const QHash<QUuid, QString>& current,
                                     const QString& service)
{
    // In id order, so the calls do not depend on hashing.
    std::vector<QUuid> vanished;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (!current.contains(it.key())) {
            vanished.push_back(it.key());
        }
    }
    std::sort(vanished.begin(), vanished.end(),
              [](const QUuid& a, const QUuid& b) { return UuidText::format(a) < UuidText::format(b); });
    for (const QUuid& id : vanished) {
        m_secrets.remove(service, UuidText::format(id));
        known.remove(id);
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
    removeOrphans(m_secrets, KeychainStore::ruleTokenService, ids, keptRecords);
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
    removeOrphans(m_secrets, KeychainStore::actionTokenService, ids, keptRecords);
}

void SecretTokenSync::mergeKeychainRuleTokens(const QHash<QUuid, QString>& tokens)
{
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        m_keychainRuleTokens.insert(it.key(), it.value());
    }
}
