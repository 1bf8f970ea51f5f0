// Loading at the start (by SettingsLoader), and what the secrets hold once
// they can be read: tokens filled in and tied to their addresses, the API
// key tied to its console, the relay's token moved into the keychain.
#include "Services/Settings/SettingsLog.h"
#include "Services/Settings/SettingsStore.h"

#include "Platform/UserDefaults.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsLoader.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/UuidText.h"

#include <QJsonObject>
#include <QLoggingCategory>

void SettingsStore::load()
{
    // The loader drops the record once it has tied the tokens.
    const bool importedWhileUnreadable = m_env.defaults.contains(addressesBeforeImportKey);
    for (const QString& key : {storageKey, extensionsKey, extensionsV3Key}) {
        if (auto bytes = m_env.defaults.data(key)) {
            m_stored.insert(key, *bytes);
        }
    }
    const SettingsLoader::Loaded loaded = SettingsLoader::load({
        m_env.defaults,
        m_env.secrets,
        m_env.loginItem,
        m_env.clock(),
        m_tokens,
        addressesBeforeImport(),
        [this] { return secretsReadable(); },
        [this] { return keptAsideRecords(); },
        [this](const SettingsValues& values) {
            adopt(values);
            persist();
        },
    });
    adopt(loaded.values);
    logWithheld(loaded.withheld);
    if (loaded.fromRecord) {
        tieAPIKeyToItsConsole(importedWhileUnreadable);
        persist();
    }
    moveRelayWebhookToken();
}

void SettingsStore::adopt(const SettingsValues& values)
{
    m_installationId = values.installationId;
    m_mappings = values.mappings;
    m_protectHost = values.protectHost;
    m_protectCertificateFingerprint = values.protectCertificateFingerprint;
    m_protectConsoleName = values.protectConsoleName;
    m_defaultPosition = values.defaultPosition;
    m_edgeMargin = values.edgeMargin;
    m_autoCloseTimeout = values.autoCloseTimeout;
    m_screenTarget = values.screenTarget;
    m_showAllActiveCameras = values.showAllActiveCameras;
    m_launchAtLogin = values.launchAtLogin;
    m_autoUpdate = values.autoUpdate;
    m_disableDuringDND = values.disableDuringDND;
    m_muteSchedule = values.muteSchedule;
    m_muteShort = values.muteShort;
    m_muteLong = values.muteLong;
    m_appearance = values.appearance;
    m_popupLayoutMode = values.popupLayoutMode;
    m_miniatureVolume = values.miniatureVolume;
}

void SettingsStore::secretsUnlocked()
{
    if (!secretsReadable()) {
        return;
    }
    {
        const EditScope scope(*this);
        // Filling the tokens drops that record.
        const bool importedWhileUnreadable = m_env.defaults.contains(addressesBeforeImportKey);
        fillTokensAfterUnlock();
        tieAPIKeyToItsConsole(importedWhileUnreadable);
        // Written also when nothing else changed: the tokens entered while
        // the secrets could not be read go into the keychain with it.
        m_editChanged = true;
    }
    moveRelayWebhookToken();
    emit protectAPIKeyChanged();
}

void SettingsStore::fillTokensAfterUnlock()
{
    // As at a load: a token an older version stored without its address
    // belongs to the address its button or rule had before an import made
    // meanwhile, else to the one it has now.
    const QHash<QUuid, QString> before = addressesBeforeImport();
    const SecretTokenSync::AddressBefore addressBefore = [&before](const QUuid& id, const QString& current) {
        return std::optional<QString>(before.value(id, current));
    };
    // Tokens entered while the keyring was locked are kept; they are written
    // now.
    auto buttons = SecretTokenSync::loadActionTokens(m_env.secrets, m_mappings, addressBefore);
    auto rules = SecretTokenSync::loadRuleTokens(m_env.secrets, std::move(buttons.mappings), addressBefore);
    m_tokens.mergeKeychainTokens(buttons);
    m_tokens.mergeKeychainRuleTokens(rules);
    m_tokens.forgetRefusals();
    logWithheld(buttons.withheld.size() + rules.withheld.size());
    if (!before.isEmpty()) {
        m_env.defaults.remove(addressesBeforeImportKey);
    }
    const QList<QByteArray> keptAside = keptAsideRecords();
    m_tokens.deleteOrphanedRuleTokens(rules.mappings, keptAside);
    m_tokens.deleteOrphanedActionTokens(rules.mappings, keptAside);
    setMappings(std::move(rules.mappings));
}

void SettingsStore::tieAPIKeyToItsConsole(bool importedWhileUnreadable)
{
    if (!secretsReadable()) {
        return;
    }
    SecretStore& secrets = m_env.secrets;
    std::optional<QByteArray> movedAway = m_env.defaults.data(apiKeyConsoleBeforeImportKey);
    const auto found = [&secrets](const QString& service) {
        return secrets.presence(service, KeychainStore::defaultAccount) == SecretPresence::found;
    };
    const bool hasKey = found(KeychainStore::apiKeyService);
    if (hasKey && !found(KeychainStore::apiKeyConsoleService)) {
        // Stored by an older version: it belongs to the console of that
        // time, the one before an import that moved elsewhere meanwhile.
        const bool confirmed = m_protectCertificateFingerprint && !m_protectCertificateFingerprint->isEmpty();
        if (!movedAway && (importedWhileUnreadable || !confirmed)) {
            // An older version imported while the keyring was locked and
            // noted no console, or the console set now was never confirmed
            // (such an import leaves none, and the oldest versions noted
            // nothing of it): the key may be the one of the console it
            // left. It is tied to none, so it goes below and is asked for
            // again; the note stays until it is gone.
            movedAway = QByteArray();
            if (!m_env.defaults.setData(apiKeyConsoleBeforeImportKey, *movedAway)) {
                qCWarning(lcSettings).noquote()
                    << "SettingsStore: the unknown console of the stored API key could not be noted";
            }
        }
        const QString console = movedAway ? QString::fromUtf8(*movedAway) : canonicalHostForm(m_protectHost);
        secrets.set(console, KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
    }
    if (!movedAway) {
        return;
    }
    // That import removes the key of the console it left, as it does with
    // the keyring open; a key entered for the console set now stays. The
    // note goes only once no such key is left: a removal the keychain
    // refuses is made again at the next look.
    const auto console = secrets.string(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
    if (hasKey && (!console || console->isEmpty() || *console != canonicalHostForm(m_protectHost))) {
        secrets.remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
        secrets.remove(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
        qCInfo(lcSettings).noquote() << "SettingsStore: removed the API key of the console an import left while the "
                                        "keychain was locked";
        return;
    }
    m_env.defaults.remove(apiKeyConsoleBeforeImportKey);
}

void SettingsStore::moveRelayWebhookToken()
{
    // Until the keychain takes it, the plain copy stays: a locked keyring
    // must not lose it.
    if (!secretsReadable()) {
        return;
    }
    const QString configured = AppConfig::configuredWebhookToken(m_env.defaults);
    if (configured.isEmpty()) {
        return;
    }
    const auto held = m_env.secrets.string(AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount);
    if (held && !held->isEmpty()) {
        if (*held == configured && m_env.defaults.contains(AppConfig::webhookTokenKey)) {
            m_env.defaults.remove(AppConfig::webhookTokenKey);
        }
        return;
    }
    m_env.secrets.store(configured, AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount, this,
                        [this, configured](bool stored) {
                            if (stored && AppConfig::configuredWebhookToken(m_env.defaults) == configured) {
                                m_env.defaults.remove(AppConfig::webhookTokenKey);
                            }
                        });
}

void SettingsStore::logWithheld(qsizetype withheld)
{
    if (withheld > 0) {
        qCInfo(lcSettings).noquote() << QStringLiteral(
                                            "SettingsStore: %1 stored token(s) not used: their button or rule now "
                                            "sends to another address")
                                            .arg(withheld);
    }
}

bool SettingsStore::secretsReadable() const
{
    return m_env.secrets.presence(KeychainStore::secretsService, KeychainStore::secretsAccount) !=
           SecretPresence::unreadable;
}

QHash<QUuid, QString> SettingsStore::addressesBeforeImport() const
{
    QHash<QUuid, QString> addresses;
    const auto record = JsonRead::parseObject(m_env.defaults.data(addressesBeforeImportKey).value_or(QByteArray()));
    if (!record) {
        return addresses;
    }
    for (auto it = record->constBegin(); it != record->constEnd(); ++it) {
        const auto id = UuidText::parse(it.key());
        if (id && it.value().isString()) {
            addresses.insert(*id, it.value().toString());
        }
    }
    return addresses;
}

void SettingsStore::rememberAddressesBeforeImport()
{
    QJsonObject record;
    const auto add = [&record](const QUuid& id, const QString& address) {
        const QString key = UuidText::format(id);
        if (!record.contains(key)) {
            record.insert(key, address);
        }
    };
    const QHash<QUuid, QString> earlier = addressesBeforeImport();
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) {
        add(it.key(), it.value());
    }
    for (const WebhookMapping& mapping : m_mappings) {
        for (const CameraAction& action : mapping.actions) {
            add(action.id, SecretTokenSync::addressOf(action));
        }
        for (const EventRule& rule : mapping.eventRules) {
            add(rule.id(), SecretTokenSync::addressOf(rule));
        }
    }
    const auto bytes = JsonWriter::encode(record);
    if (!bytes || !m_env.defaults.setData(addressesBeforeImportKey, *bytes)) {
        qCWarning(lcSettings).noquote() << QStringLiteral(
            "SettingsStore: the addresses of the stored tokens could not be written before the import");
    }
}

QList<QByteArray> SettingsStore::keptAsideRecords() const
{
    // The base record's backups and the side records saved beside them.
    const QString marker = corruptedBackupKey.mid(storageKey.size());
    QList<QByteArray> records;
    for (const QString& key : m_env.defaults.keys()) {
        if (key.contains(marker)) {
            if (auto bytes = m_env.defaults.data(key)) {
                records.append(std::move(*bytes));
            }
        }
    }
    return records;
}
