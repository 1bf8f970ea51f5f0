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
#include <optional>

// Keeps the bearer tokens of popup buttons and event rules out of the stored
// records: stores them in the secret store as they change, removes them
// there when they disappear, and fills them back into the entries at load.
// Remembers what the secret store holds, so that a write in which no token
// changed makes no call at all.
//
// Each token is kept together with the address it was entered for (scheme,
// host, port and path, `EventRuleWebhook::secretAddress`; the empty text for
// a button or rule without a usable address), under the same account of a
// service of its own. A token is only ever filled into a button or rule that
// still sends to that address, so a changed record (an import made while
// the keyring could not be read) never sends a token to another host.
class SecretTokenSync {
public:
    explicit SecretTokenSync(SecretStore& secrets)
        : m_secrets(secrets)
    {
    }

    // Where the address of each token is kept, beside the tokens.
    inline static const QString actionTokenAddressService = QStringLiteral("com.quillory.Nevrel.action-token-address");
    inline static const QString ruleTokenAddressService = QStringLiteral("com.quillory.Nevrel.rule-token-address");

    // The address a token of the button (rule) belongs to: its usable
    // address in the form of `EventRuleWebhook::secretAddress`, else the
    // empty text.
    static QString addressOf(const CameraAction& action);
    static QString addressOf(const EventRule& rule);

    // For a token stored without its address (by an older version): the
    // address it was entered for, given the button's (rule's) id and its
    // address now; nothing when that is not known.
    using AddressBefore = std::function<std::optional<QString>(const QUuid& id, const QString& now)>;

    struct Filled {
        QList<WebhookMapping> mappings;
        // Id -> the token read from the secret store.
        QHash<QUuid, QString> fromKeychain;
        // Id -> the address the secret store keeps with a token filled in;
        // none for a token stored without one.
        QHash<QUuid, QString> addresses;
        // Ids whose stored token belongs to another address and was kept back.
        QSet<QUuid> withheld;
    };
    // Fills every empty button (rule) token from the secret store, when the
    // button (rule) still sends to the address the token was stored for; a
    // token that is already set is kept and the store not asked. A token
    // stored without an address counts as stored for `before`'s answer (for
    // its address now when `before` is not given); when it is kept back, it
    // is tied to that address (to none when unknown) so that it never goes
    // elsewhere later.
    static Filled loadActionTokens(SecretStore& secrets, QList<WebhookMapping> mappings,
                                   const AddressBefore& before = {});
    static Filled loadRuleTokens(SecretStore& secrets, QList<WebhookMapping> mappings,
                                 const AddressBefore& before = {});

    // Stores new and changed rule tokens with their addresses and removes
    // vanished ones. A token the secret store refuses is not offered again
    // until it or its address changes; the first refusal in a process is
    // logged. A token whose write the keychain refused later stays in its
    // memory and goes with its next write.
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

    // Tokens the secret store refused so far are offered again at the next
    // sync (it could not be read then and can now).
    void forgetRefusals()
    {
        m_refusedRuleTokens.clear();
        m_refusedActionTokens.clear();
    }

    // What the secret store is known to hold, as loading found it.
    void setKeychainTokens(const Filled& filled);
    void setKeychainRuleTokens(const Filled& filled);
    // Adds button (rule) tokens just read; they win over what was known for
    // the same id.
    void mergeKeychainTokens(const Filled& filled);
    void mergeKeychainRuleTokens(const Filled& filled);

    const QHash<QUuid, QString>& keychainTokens() const { return m_actions.tokens; }
    const QHash<QUuid, QString>& keychainRuleTokens() const { return m_rules.tokens; }

    // A token and the address it is kept for.
    struct Bound {
        QString token;
        QString address;
        bool operator==(const Bound&) const = default;
    };

private:
    // What the secret store holds of one kind of token.
    struct Known {
        QHash<QUuid, QString> tokens;
        // Absent for a token stored without its address.
        QHash<QUuid, QString> addresses;
        void set(const Filled& filled);
        void merge(const Filled& filled);
        bool holds(const QUuid& id, const Bound& bound) const;
    };
    // Stores the token and then its address; false when either is refused.
    bool store(const QString& service, const QString& addressService, const QUuid& id, const Bound& bound,
               const Known& known);
    void removeVanished(Known& known, const QHash<QUuid, Bound>& current, const QString& service,
                        const QString& addressService);

    SecretStore& m_secrets;
    Known m_actions;
    Known m_rules;
    QHash<QUuid, Bound> m_refusedRuleTokens;
    QHash<QUuid, Bound> m_refusedActionTokens;
    bool m_loggedRuleTokenRefusal = false;
};
