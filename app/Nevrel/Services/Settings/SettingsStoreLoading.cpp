// Loading the records when the store is made: the base record, the two
#include "Services/Settings/SettingsLog.h"
// side records and the flags of the migrations already done; a damaged base
// record is kept aside.
#include "Services/Settings/SettingsStore.h"

#include "Models/SettingRange.h"
#include "Models/SettingsMigrations.h"
#include "Models/SettingsSideRecords.h"
#include "Platform/LoginItemService.h"
#include "Platform/UserDefaults.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/AppConfig.h"

#include "AppCore/ConsoleAddress.h"
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/SettingsMerge.h"
#include "AppCore/UuidText.h"

#include <QJsonObject>
#include <QLoggingCategory>

namespace {

// The side record's value when it has one, else the base record's.
template <typename T>
std::optional<T> sideOrBase(const std::optional<SettingsExtensions>& side, std::optional<T> SettingsExtensions::*field,
                            const std::optional<T>& base)
{
    if (side && (*side.*field)) {
        return *side.*field;
    }
    return base;
}

double inRange(const QString& key, double stored, SettingRange range, double fallback)
{
    const double taken = range.clamped(stored, fallback);
    if (taken != stored) {
        qCWarning(lcSettings).noquote() << QStringLiteral("SettingsStore: stored %1 %2 is outside %3 to %4; using %5")
                                               .arg(key)
                                               .arg(stored)
                                               .arg(range.lowest)
                                               .arg(range.highest)
                                               .arg(taken);
    }
    return taken;
}

} // namespace

void SettingsStore::load()
{
    for (const QString& key : {storageKey, extensionsKey, extensionsV3Key}) {
        if (auto bytes = m_env.defaults.data(key)) {
            m_stored.insert(key, *bytes);
        }
    }
    const std::optional<QByteArray> stored = m_env.defaults.data(storageKey);
    if (!stored) {
        useFreshValues();
        // A new installation has nothing to migrate.
        m_env.defaults.setBoolean(chipDefaultOnKey, true);
        m_env.defaults.setBoolean(lineTriggersKey, true);
        persist();
    } else if (const auto base = PersistedSettings::decode(*stored)) {
        loadFrom(*base, *stored);
    } else {
        // The flags stay as they are, so that entries saved from now on
        // still go through the migrations at the next launch.
        backUpDamagedRecord(*stored);
        useFreshValues();
    }
    moveRelayWebhookToken();
}

void SettingsStore::secretsUnlocked()
{
    if (!secretsReadable()) {
        return;
    }
    {
        const EditScope scope(*this);
        fillTokensAfterUnlock();
        tieAPIKeyToItsConsole();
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

void SettingsStore::tieAPIKeyToItsConsole()
{
    if (!secretsReadable()) {
        return;
    }
    SecretStore& secrets = m_env.secrets;
    const std::optional<QByteArray> movedAway = m_env.defaults.data(apiKeyConsoleBeforeImportKey);
    const auto found = [&secrets](const QString& service) {
        return secrets.presence(service, KeychainStore::defaultAccount) == SecretPresence::found;
    };
    const bool hasKey = found(KeychainStore::apiKeyService);
    if (hasKey && !found(KeychainStore::apiKeyConsoleService)) {
        // Stored by an older version: it belongs to the console of that
        // time, the one before an import that moved elsewhere meanwhile.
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
    if (hasKey && console != canonicalHostForm(m_protectHost)) {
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

void SettingsStore::loadFrom(const PersistedSettings& base, const QByteArray& raw)
{
    const Date now = m_env.clock();
    m_installationId =
        base.installationId && !base.installationId->isEmpty() ? *base.installationId : newInstallationId();

    // A token stored without its address (by an older version) belongs to
    // the address its button or rule had before an import made while the
    // keyring was locked, else to the one it has now.
    const QHash<QUuid, QString> before = addressesBeforeImport();
    const SecretTokenSync::AddressBefore addressBefore = [&before](const QUuid& id, const QString& current) {
        return std::optional<QString>(before.value(id, current));
    };
    auto filled = SecretTokenSync::loadActionTokens(
        m_env.secrets,
        SettingsMigrations::migrateMappingDimensions(base.mappings, raw,
                                                     base.defaultWidth.value_or(WebhookMapping::legacyWidth),
                                                     base.defaultHeight.value_or(WebhookMapping::legacyHeight)),
        addressBefore);
    m_mappings = std::move(filled.mappings);
    m_tokens.setKeychainTokens(filled);

    m_defaultPosition = base.defaultPosition;
    // A hand-edited record may hold what the settings page cannot set; the
    // nearest value it can set is taken and the rest of the record kept.
    m_edgeMargin =
        inRange(QStringLiteral("edgeMargin"), base.edgeMargin, SettingRange::edgeMargin(), defaultEdgeMargin);
    m_autoCloseTimeout = inRange(QStringLiteral("autoCloseTimeout"), base.autoCloseTimeout,
                                 SettingRange::autoCloseTimeout(), defaultAutoCloseTimeout);
    m_screenTarget = base.screenTarget;
    m_launchAtLogin = base.launchAtLogin;
    m_showAllActiveCameras = base.showAllActiveCameras.value_or(false);
    m_autoUpdate = base.autoUpdate.value_or(true);
    m_disableDuringDND = base.disableDuringDND.value_or(false);

    // Both side records are read before the first write below replaces
    // them with records built from the entries as the base record has them.
    const auto v2 = SettingsExtensions::decode(m_env.defaults.data(extensionsKey));
    const auto v3 = SettingsExtensionsV3::decode(m_env.defaults.data(extensionsV3Key));

    m_muteSchedule =
        MuteSchedule::migrated(sideOrBase(v2, &SettingsExtensions::muteSchedule, base.muteSchedule), base.muteUntil);
    m_muteSchedule.prune(now, entryKeys());

    m_muteShort = sideOrBase(v2, &SettingsExtensions::muteShort, base.muteShort).value_or(MuteDuration::defaultShort());
    m_muteLong = sideOrBase(v2, &SettingsExtensions::muteLong, base.muteLong).value_or(MuteDuration::defaultLong());
    m_appearance = sideOrBase(v2, &SettingsExtensions::appearance, base.appearance).value_or(AppearanceMode::system);
    m_popupLayoutMode =
        sideOrBase(v2, &SettingsExtensions::popupLayoutMode, base.popupLayoutMode).value_or(PopupLayoutMode::miniature);
    m_miniatureVolume = cleanedVolume(
        sideOrBase(v2, &SettingsExtensions::miniatureVolume, base.miniatureVolume).value_or(defaultMiniatureVolume));
    m_protectConsoleName = sideOrBase(v2, &SettingsExtensions::protectConsoleName, base.protectConsoleName);
    if (const auto host = sideOrBase(v2, &SettingsExtensions::protectHost, base.protectHost)) {
        m_protectHost = ConsoleAddress::canonicalHost(*host).value_or(*host);
    } else {
        m_protectHost.clear();
    }
    m_protectCertificateFingerprint =
        sideOrBase(v2, &SettingsExtensions::protectCertificateFingerprint, base.protectCertificateFingerprint);
    persist();

    m_mappings = SettingsSideRecords::overlay(v2, v3, m_mappings);
    persist();

    if (!m_env.defaults.boolean(chipDefaultOnKey)) {
        for (WebhookMapping& mapping : m_mappings) {
            mapping.showNameAndTime = true;
        }
        persist();
        m_env.defaults.setBoolean(chipDefaultOnKey, true);
    }
    if (!m_env.defaults.boolean(lineTriggersKey)) {
        for (WebhookMapping& mapping : m_mappings) {
            mapping.triggers = SettingsMigrations::withLineTriggers(mapping.triggers);
        }
        persist();
        m_env.defaults.setBoolean(lineTriggersKey, true);
    }

    auto rules = SecretTokenSync::loadRuleTokens(m_env.secrets, m_mappings, addressBefore);
    m_mappings = std::move(rules.mappings);
    persist();
    m_tokens.setKeychainRuleTokens(rules);
    logWithheld(filled.withheld.size() + rules.withheld.size());
    if (!before.isEmpty() && secretsReadable()) {
        // Every token stored without its address was tied to one now.
        m_env.defaults.remove(addressesBeforeImportKey);
    }

    // Tokens of a damaged record set aside have no other copy.
    const QList<QByteArray> keptAside = keptAsideRecords();
    m_tokens.deleteOrphanedRuleTokens(m_mappings, keptAside);
    m_tokens.deleteOrphanedActionTokens(m_mappings, keptAside);
    tieAPIKeyToItsConsole();
    persist();
}

void SettingsStore::useFreshValues()
{
    m_installationId = newInstallationId();
    m_mappings.clear();
    m_protectHost.clear();
    m_protectConsoleName.reset();
    m_defaultPosition = PopupPosition::right;
    m_edgeMargin = defaultEdgeMargin;
    m_autoCloseTimeout = defaultAutoCloseTimeout;
    m_screenTarget = ScreenTarget::main;
    m_showAllActiveCameras = false;
    m_launchAtLogin = m_env.loginItem.status() == LoginItemStatus::enabled;
    m_autoUpdate = true;
    m_disableDuringDND = false;
    m_muteSchedule = MuteSchedule();
    m_muteShort = MuteDuration::defaultShort();
    m_muteLong = MuteDuration::defaultLong();
    m_appearance = AppearanceMode::system;
    m_popupLayoutMode = PopupLayoutMode::miniature;
    m_miniatureVolume = defaultMiniatureVolume;
    m_protectCertificateFingerprint.reset();
    persist();
}

void SettingsStore::backUpDamagedRecord(const QByteArray& raw)
{
    UserDefaults& defaults = m_env.defaults;
    QString key = corruptedBackupKey;
    bool alreadyKept = defaults.data(key) == raw;
    if (defaults.contains(key) && !alreadyKept) {
        // The first backup stays as it is; later damaged records are kept
        // beside it under the time they were found, the newest few only.
        const QString prefix = corruptedBackupKey + QLatin1Char('.');
        QStringList later;
        for (const QString& existing : defaults.keys()) {
            if (existing.startsWith(prefix)) {
                later.append(existing);
                alreadyKept = alreadyKept || defaults.data(existing) == raw;
            }
        }
        if (!alreadyKept) {
            const QString stamp = m_env.clock().toQDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            key = prefix + stamp;
            for (int n = 2; defaults.contains(key); ++n) {
                key = prefix + stamp + QLatin1Char('-') + QString::number(n);
            }
            // The oldest of those already kept make room; the new one stays
            // even when a clock set back gives it an earlier stamp.
            later.sort();
            while (later.size() >= maxLaterBackups) {
                const QString oldest = later.takeFirst();
                const QString suffix = oldest.mid(storageKey.size());
                defaults.remove(oldest);
                defaults.remove(extensionsKey + suffix);
                defaults.remove(extensionsV3Key + suffix);
            }
        }
    }
    if (!alreadyKept) {
        // The side records go with it: the fresh values replace them too.
        const QString suffix = key.mid(storageKey.size());
        defaults.setData(key, raw);
        for (const QString& side : {extensionsKey, extensionsV3Key}) {
            if (const auto bytes = defaults.data(side)) {
                defaults.setData(side + suffix, *bytes);
            }
        }
    }
    qCWarning(lcSettings).noquote() << QStringLiteral(
                                           "SettingsStore: persisted settings could not be decoded; preserved raw "
                                           "data under %1, using in-memory defaults")
                                           .arg(key);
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
