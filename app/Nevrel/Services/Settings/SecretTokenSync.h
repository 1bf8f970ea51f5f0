#pragma once

#include "Models/WebhookMapping.h"
#include "Services/Secrets/SecretStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

// Keeps the bearer tokens of popup buttons and event rules out of the stored
// records: stores them in the secret store as they change, removes them
// there when they disappear, and fills them back into the entries at load.
// Remembers what the secret store holds, so that a write in which no token
// changed makes no call at all.
class SecretTokenSync {
public:
    explicit SecretTokenSync(SecretStore& secrets)
        : m_secrets(secrets)
    {
    }

    struct Filled {
        QList<WebhookMapping> mappings;
        // Id -> the token read from the secret store.
        QHash<QUuid, QString> fromKeychain;
        // Rules whose stored token `mayFill` kept back.
        QSet<QUuid> withheld;
    };
    // Fills every empty button (rule) token from the secret store; a token
    // that is already set is kept and the store not asked.
    static Filled loadActionTokens(SecretStore& secrets, QList<WebhookMapping> mappings);
    // `mayFill`, when given, decides for each rule whether its stored token
    // may be filled in.
    static Filled loadRuleTokens(SecretStore& secrets, QList<WebhookMapping> mappings,
                                 const std::function<bool(const EventRule&)>& mayFill = {});

    // Stores new and changed rule tokens and removes vanished ones. A token
    // the secret store refuses is not offered again until it changes; the
    // first refusal in a process is logged. A token whose write the
    // keychain refused later stays in its memory and goes with its next
    // write.
    void syncRuleTokens(const QList<WebhookMapping>& mappings);
    // Likewise for button tokens; a refused one is offered again at every
    // call. Returns the ids of the refused ones.
    QSet<QUuid> syncActionTokens(const QList<WebhookMapping>& mappings);

    // Id -> where the token of each button and rule that has one stands
    // with the keychain; one the secret store refused at once counts as
    // refused.
    QHash<QUuid, SecretStore::WriteState> writeStates(const QList<WebhookMapping>& mappings);

    // Removes the stored secrets of rules (buttons) that no entry has any
    // more. A secret whose id one of `keptRecords` (raw records set aside
    // as damaged) still names stays, so that such a record can be brought
    // back with its tokens. Nothing happens when the secrets cannot be read.
    void deleteOrphanedRuleTokens(const QList<WebhookMapping>& mappings, const QList<QByteArray>& keptRecords = {});
    void deleteOrphanedActionTokens(const QList<WebhookMapping>& mappings, const QList<QByteArray>& keptRecords = {});

    // What the secret store is known to hold, as loading found it.
    void setKeychainTokens(QHash<QUuid, QString> tokens) { m_keychainTokens = std::move(tokens); }
    void setKeychainRuleTokens(QHash<QUuid, QString> tokens) { m_keychainRuleTokens = std::move(tokens); }
    // Adds tokens just read; they win over what was known for the same id.
    void mergeKeychainRuleTokens(const QHash<QUuid, QString>& tokens);

    const QHash<QUuid, QString>& keychainTokens() const { return m_keychainTokens; }
    const QHash<QUuid, QString>& keychainRuleTokens() const { return m_keychainRuleTokens; }
    const QHash<QUuid, QString>& refusedRuleTokens() const { return m_refusedRuleTokens; }

private:
    void removeVanished(QHash<QUuid, QString>& known, const QHash<QUuid, QString>& current, const QString& service);

    SecretStore& m_secrets;
    QHash<QUuid, QString> m_keychainTokens;
    QHash<QUuid, QString> m_keychainRuleTokens;
    QHash<QUuid, QString> m_refusedRuleTokens;
    QHash<QUuid, QString> m_refusedActionTokens;
    bool m_loggedRuleTokenRefusal = false;
};
