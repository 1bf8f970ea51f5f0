/*
 * Keeps the record in the user defaults and the text in the secret store matched. After
 * construction the record changes through changeRecord(), which signals, and reaches the user
 * defaults only through persist(). The constructor loads the record and calls reconcile(), which
 * either settles the match or arms a timer that leads back to it through retryReconcile();
 * secretsLoaded() can bring that forward.
 */
#include "Services/Tunnel/Store/TunnelStore.h"

#include "Platform/Timers.h"
#include "Platform/UserDefaults.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Secrets/SecretStore.h"

#include "AppCore/JsonRead.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcTunnelStore, "nevrel.tunnel")

const QString& service()
{
    return KeychainStore::wireguardConfigService;
}

const QString& account()
{
    return KeychainStore::defaultAccount;
}

// Whether stored bytes name a configuration: a "summary" or "fileName" key
// with any value counts, even one that no longer decodes.
bool storedValueNamesConfiguration(const std::optional<QByteArray>& data)
{
    if (!data) {
        return false;
    }
    const std::optional<QJsonObject> object = JsonRead::parseObject(*data);
    return object && (JsonRead::stateOf(*object, u"summary") == JsonFieldState::Present ||
                      JsonRead::stateOf(*object, u"fileName") == JsonFieldState::Present);
}

} // namespace

TunnelStore::TunnelStore(UserDefaults& defaults, SecretStore& secrets, Timers& timers, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_secrets(secrets)
    , m_timers(timers)
{
    const std::optional<QByteArray> stored = m_defaults.data(defaultsKey);
    m_record = TunnelRecord::decode(stored);
    // A stored text counts as orphaned only when the stored value is absent,
    // or readable and naming no configuration, not even in a field that no
    // longer decodes.
    m_orphanDeletable = !stored || (JsonRead::parseObject(*stored) && !storedValueNamesConfiguration(stored));

    // This may already clear and persist the record. recordChanged() has no listeners at that
    // point, so the creator has to read record() afterwards.
    reconcile();
}

void TunnelStore::setRecord(const TunnelRecord& record)
{
    changeRecord(record);
}

void TunnelStore::save(const QString& config, const QString& fileName, const TunnelConfigSummary& summary,
                       QObject* context, SaveDone done)
{
    // The record names the new text only once the keychain holds it, so a
    // refused or unfinished write never leaves a record without its text.
    m_secrets.store(
        config, service(), account(), this,
        [this, fileName, summary, context = QPointer<QObject>(context), done = std::move(done)](bool stored) {
            if (stored) {
                // The mode is read when the answer arrives, so a change made during the write
                // survives. The last connection belonged to the previous configuration and is
                // dropped.
                changeRecord(TunnelRecord{m_record.mode, fileName, summary, std::nullopt});
                persist();
            } else {
                qCWarning(lcTunnelStore).noquote() << QString::fromUtf8(
                    "Tunnel: Schlüsselbund hat die Konfiguration nicht angenommen – Eintrag bleibt");
            }
            if (context && done) {
                done(stored);
            }
        });
}

void TunnelStore::remove()
{
    // The record is cleared even if the text could not be deleted. Once the cleared record is
    // written, the next start finds a text that no record names and tries the deletion again.
    deleteStoredConfig();
    changeRecord(TunnelRecord{m_record.mode, std::nullopt, std::nullopt, std::nullopt});
    persist();
}

void TunnelStore::persist()
{
    const std::optional<QByteArray> bytes = m_record.encoded();
    if (!bytes) {
        qCWarning(lcTunnelStore).noquote()
            << QString::fromUtf8("Tunnel: Eintrag konnte nicht kodiert werden – gespeicherter Stand bleibt");
        return;
    }
    if (!m_defaults.setData(defaultsKey, *bytes)) {
        qCWarning(lcTunnelStore).noquote() << QStringLiteral("Tunnel: Eintrag konnte nicht gespeichert werden");
    }
}

std::optional<QString> TunnelStore::storedConfig() const
{
    return m_secrets.string(service(), account());
}

void TunnelStore::retryReconcile()
{
    if (!m_reconcilePending) {
        return;
    }
    m_secrets.retryUnreadable();
    reconcile();
}

void TunnelStore::secretsLoaded()
{
    // Without the presence check, a call while the secrets are still unreadable would double the
    // pause and arm the timer anew.
    if (m_reconcilePending && m_secrets.presence(service(), account()) != SecretPresence::unreadable) {
        reconcile();
    }
}

void TunnelStore::reconcile()
{
    const SecretPresence presence = m_secrets.presence(service(), account());
    if (presence == SecretPresence::unreadable) {
        if (m_reconcilePending) {
            // The first failure uses the 30 s pause as it is; further ones give 60, 120, 240, 480
            // and then 600 s, because 960 is cut to maxRetryMs.
            m_retryIntervalMs = std::min(maxRetryMs, m_retryIntervalMs * 2);
        } else {
            qCWarning(lcTunnelStore).noquote()
                << QString::fromUtf8("Tunnel: Schlüsselbund nicht lesbar – Abgleich wird später wiederholt");
        }
        m_reconcilePending = true;
        m_retry = m_timers.hold(m_retryIntervalMs / 1000.0, false, [this] { retryReconcile(); });
        return;
    }
    m_reconcilePending = false;
    m_retry.reset();
    m_retryIntervalMs = firstRetryMs;

    if (presence == SecretPresence::found) {
        // The flag stops the deletion when the stored bytes were no JSON object or named a
        // configuration that did not decode: the record then looks empty although the text may
        // still belong to it.
        if (!m_record.namesConfiguration() && m_orphanDeletable) {
            qCInfo(lcTunnelStore).noquote()
                << QStringLiteral("Tunnel: gespeicherte Konfiguration ohne Eintrag wird gelöscht");
            deleteStoredConfig();
        }
        return;
    }
    // The text is known to be missing here. The comparison avoids a write when the record has
    // nothing to clear.
    const TunnelRecord reconciled = m_record.reconciled(false);
    if (reconciled != m_record) {
        changeRecord(reconciled);
        persist();
    }
}

void TunnelStore::deleteStoredConfig()
{
    m_secrets.remove(service(), account());
    // An unreadable store counts as a failure too, since nothing then shows that the text is gone.
    if (m_secrets.presence(service(), account()) != SecretPresence::notFound) {
        qCWarning(lcTunnelStore).noquote() << QString::fromUtf8("Tunnel: Konfiguration konnte nicht gelöscht werden");
    }
}

void TunnelStore::changeRecord(const TunnelRecord& record)
{
    if (record == m_record) {
        return;
    }
    // Set before the signal, so that slots calling record() see the new value.
    m_record = record;
    emit recordChanged();
}
