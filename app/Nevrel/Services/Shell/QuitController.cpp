#include "Services/Shell/QuitController.h"

#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SecretTokenSync.h"
#include "Services/Settings/SettingsStore.h"

#include "AppCore/TriggerKind.h"
#include "AppCore/UuidText.h"

#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcQuit, "nevrel.app")

// The line of a button's or rule's token; `removed` when the change is
// the token's removal.
QString tokenLine(const QUuid& id, const QList<WebhookMapping>& mappings, bool removed)
{
    for (const WebhookMapping& mapping : mappings) {
        for (const CameraAction& action : mapping.actions) {
            if (action.id == id) {
                return QStringLiteral("Token des Buttons \u201E%1\u201C (%2)").arg(action.title, mapping.label);
            }
        }
        for (const EventRule& rule : mapping.eventRules) {
            if (rule.id() == id) {
                const auto kind = TriggerKinds::fromRawValue(rule.kind());
                return QStringLiteral("Token der Regel \u201E%1 \u2013 %2\u201C")
                    .arg(mapping.label, kind ? TriggerKinds::label(*kind) : rule.kind());
            }
        }
    }
    return removed ? QStringLiteral("Entfernen des Tokens eines gel\u00F6schten Buttons oder einer Regel")
                   : QStringLiteral("Token eines Buttons oder einer Regel");
}

} // namespace

QuitController::QuitController(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // Queued: what the settings write in answer to an unlock (tokens kept
    // in memory meanwhile) is on its way before the next look.
    connect(&m_env.secrets, &KeychainSecretStore::writeAnswered, this, &QuitController::keychainAnswered,
            Qt::QueuedConnection);
    connect(&m_env.secrets, &KeychainSecretStore::loaded, this, &QuitController::keychainAnswered,
            Qt::QueuedConnection);
}

void QuitController::requestQuit()
{
    if (unsavedChanges().isEmpty()) {
        m_env.quit();
        return;
    }
    qCInfo(lcQuit) << "Beenden: changes the keyring has not taken yet; asking before quitting";
    m_asking = true;
    m_askedWithUnlock = offersUnlock();
    emit questionNeeded();
}

void QuitController::answer(Answer answer)
{
    m_asking = false;
    switch (answer) {
    case Answer::cancel:
        m_unlocking = false;
        return;
    case Answer::quitWithout:
        m_unlocking = false;
        m_env.quit();
        return;
    case Answer::unlock:
        m_unlocking = true;
        m_env.secrets.requestUnlock();
        // An unlock with nothing to read or write answers nothing.
        QMetaObject::invokeMethod(this, &QuitController::keychainAnswered, Qt::QueuedConnection);
        return;
    }
}

void QuitController::keychainAnswered()
{
    if (!(m_unlocking || m_asking) || m_env.secrets.busy()) {
        return;
    }
    if (unsavedChanges().isEmpty()) {
        // Written after all (a write still on its way at "Beenden", or the
        // unlock): the program ends as asked.
        m_unlocking = false;
        m_asking = false;
        m_env.quit();
    } else if (std::exchange(m_unlocking, false) || (m_asking && offersUnlock() != m_askedWithUnlock)) {
        // Asked again after an unlock that did not help, or anew now that
        // a keyring service came up (or went).
        m_asking = true;
        m_askedWithUnlock = offersUnlock();
        emit questionNeeded();
    }
}

bool QuitController::offersUnlock() const
{
    return !m_env.secrets.serviceMissing();
}

QStringList QuitController::unsavedChanges() const
{
    QStringList lines;
    const auto add = [&lines](const QString& line) {
        if (!lines.contains(line)) {
            lines.append(line);
        }
    };
    const QList<WebhookMapping>& mappings = m_env.settings.mappings();
    KeychainSecretStore& secrets = m_env.secrets;
    for (const auto& [service, account] : secrets.unwrittenSecrets()) {
        const bool removed = !secrets.string(service, account).has_value();
        if (service == KeychainStore::apiKeyService || service == KeychainStore::apiKeyConsoleService) {
            // The removal of the key an import moved away from is made
            // again at the next start that can read the keyring.
            if (!(removed && m_env.settings.apiKeyRemovalFollows())) {
                add(removed ? QStringLiteral("Entfernen des bisherigen API-Schl\u00FCssels")
                            : QStringLiteral("API-Schl\u00FCssel"));
            }
        } else if (service == KeychainStore::actionTokenService || service == KeychainStore::ruleTokenService ||
                   service == SecretTokenSync::actionTokenAddressService ||
                   service == SecretTokenSync::ruleTokenAddressService) {
            add(tokenLine(UuidText::parse(account).value_or(QUuid()), mappings, removed));
        } else if (service == KeychainStore::wireguardConfigService) {
            add(removed ? QStringLiteral("Entfernen der WireGuard-Datei") : QStringLiteral("WireGuard-Datei"));
        } else if (service == AppConfig::relayWebhookTokenService) {
            add(QStringLiteral("Token des Relay-Webhooks"));
        } else {
            add(QStringLiteral("Weitere Geheimnisse"));
        }
    }
    // Tokens entered while the keyring could not be read at all live in
    // the settings' memory only.
    for (const WebhookMapping& mapping : mappings) {
        for (const CameraAction& action : mapping.actions) {
            if (m_env.settings.tokenRefused(action.id)) {
                add(tokenLine(action.id, mappings, false));
            }
        }
        for (const EventRule& rule : mapping.eventRules) {
            if (m_env.settings.tokenRefused(rule.id())) {
                add(tokenLine(rule.id(), mappings, false));
            }
        }
    }
    return lines;
}

QString QuitController::questionText() const
{
    QString list;
    for (const QString& line : unsavedChanges()) {
        list += QStringLiteral("\n\u2022 ") + line;
    }
    if (!offersUnlock()) {
        return QStringLiteral("Es l\u00E4uft kein Schl\u00FCsselbund-Dienst, der diese \u00C4nderungen speichern "
                              "k\u00F6nnte; beim Beenden gehen sie verloren:%1\n\nStarte GNOME Keyring (Paket "
                              "\u201Egnome-keyring\u201C) oder KeePassXC mit eingeschaltetem Secret Service \u2013 die "
                              "App speichert sie dann und beendet sich.")
            .arg(list);
    }
    return QStringLiteral("Der Schl\u00FCsselbund hat diese \u00C4nderungen noch nicht gespeichert; beim Beenden "
                          "gehen sie verloren:%1\n\nEntsperre den Schl\u00FCsselbund, um sie zu speichern.")
        .arg(list);
}
