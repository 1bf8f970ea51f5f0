#include "Services/Settings/SettingsLoader.h"
#include "Services/Settings/SettingsLog.h"

#include "Models/SettingRange.h"
#include "Models/SettingsMigrations.h"
#include "Models/SettingsSideRecords.h"
#include "Platform/LoginItemService.h"
#include "Platform/UserDefaults.h"
#include "Services/Settings/SecretTokenSync.h"
#include "Services/Settings/SettingsStore.h"

#include "AppCore/ConsoleAddress.h"
#include "AppCore/SettingsExtensions.h"
#include "AppCore/SettingsExtensionsV3.h"
#include "AppCore/UuidText.h"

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

QSet<QString> entryKeys(const QList<WebhookMapping>& mappings)
{
    QSet<QString> keys;
    for (const WebhookMapping& mapping : mappings) {
        keys.insert(UuidText::format(mapping.entryId));
    }
    return keys;
}

} // namespace

SettingsLoader::Loaded SettingsLoader::load(const Environment& env)
{
    const std::optional<QByteArray> stored = env.defaults.data(SettingsStore::storageKey);
    if (!stored) {
        const SettingsValues values = freshValues(env);
        // A new installation has nothing to migrate.
        env.defaults.setBoolean(SettingsStore::chipDefaultOnKey, true);
        env.defaults.setBoolean(SettingsStore::lineTriggersKey, true);
        env.write(values);
        return {values, false, 0};
    }
    if (const auto base = PersistedSettings::decode(*stored)) {
        Loaded loaded;
        loaded.values = loadFrom(env, *base, *stored, loaded.withheld);
        loaded.fromRecord = true;
        return loaded;
    }
    // The flags stay as they are, so that entries saved from now on still
    // go through the migrations at the next launch.
    backUpDamagedRecord(env, *stored);
    return {freshValues(env), false, 0};
}

SettingsValues SettingsLoader::loadFrom(const Environment& env, const PersistedSettings& base, const QByteArray& raw,
                                        qsizetype& withheld)
{
    SettingsValues v;
    v.installationId = base.installationId && !base.installationId->isEmpty() ? *base.installationId
                                                                              : SettingsStore::newInstallationId();

    // A token stored without its address (by an older version) belongs to
    // the address its button or rule had before an import made while the
    // keyring was locked, else to the one it has now.
    const QHash<QUuid, QString>& before = env.addressesBeforeImport;
    const SecretTokenSync::AddressBefore addressBefore = [&before](const QUuid& id, const QString& current) {
        return std::optional<QString>(before.value(id, current));
    };
    auto filled = SecretTokenSync::loadActionTokens(
        env.secrets,
        SettingsMigrations::migrateMappingDimensions(base.mappings, raw,
                                                     base.defaultWidth.value_or(WebhookMapping::legacyWidth),
                                                     base.defaultHeight.value_or(WebhookMapping::legacyHeight)),
        addressBefore);
    v.mappings = std::move(filled.mappings);
    env.tokens.setKeychainTokens(filled);

    v.defaultPosition = base.defaultPosition;
    // A hand-edited record may hold what the settings page cannot set; the
    // nearest value it can set is taken and the rest of the record kept.
    v.edgeMargin = inRange(QStringLiteral("edgeMargin"), base.edgeMargin, SettingRange::edgeMargin(),
                           SettingsValues::defaultEdgeMargin);
    v.autoCloseTimeout = inRange(QStringLiteral("autoCloseTimeout"), base.autoCloseTimeout,
                                 SettingRange::autoCloseTimeout(), SettingsValues::defaultAutoCloseTimeout);
    v.screenTarget = base.screenTarget;
    v.launchAtLogin = base.launchAtLogin;
    v.showAllActiveCameras = base.showAllActiveCameras.value_or(false);
    v.autoUpdate = base.autoUpdate.value_or(true);
    v.disableDuringDND = base.disableDuringDND.value_or(false);

    // Both side records are read before the first write below replaces
    // them with records built from the entries as the base record has them.
    const auto v2 = SettingsExtensions::decode(env.defaults.data(SettingsStore::extensionsKey));
    const auto v3 = SettingsExtensionsV3::decode(env.defaults.data(SettingsStore::extensionsV3Key));

    v.muteSchedule =
        MuteSchedule::migrated(sideOrBase(v2, &SettingsExtensions::muteSchedule, base.muteSchedule), base.muteUntil);
    v.muteSchedule.prune(env.now, entryKeys(v.mappings));

    v.muteShort = sideOrBase(v2, &SettingsExtensions::muteShort, base.muteShort).value_or(MuteDuration::defaultShort());
    v.muteLong = sideOrBase(v2, &SettingsExtensions::muteLong, base.muteLong).value_or(MuteDuration::defaultLong());
    v.appearance = sideOrBase(v2, &SettingsExtensions::appearance, base.appearance).value_or(AppearanceMode::system);
    v.popupLayoutMode =
        sideOrBase(v2, &SettingsExtensions::popupLayoutMode, base.popupLayoutMode).value_or(PopupLayoutMode::miniature);
    v.miniatureVolume = SettingRange::miniatureVolume().clamped(
        sideOrBase(v2, &SettingsExtensions::miniatureVolume, base.miniatureVolume)
            .value_or(SettingsValues::defaultMiniatureVolume),
        SettingsValues::defaultMiniatureVolume);
    v.protectConsoleName = sideOrBase(v2, &SettingsExtensions::protectConsoleName, base.protectConsoleName);
    if (const auto host = sideOrBase(v2, &SettingsExtensions::protectHost, base.protectHost)) {
        v.protectHost = ConsoleAddress::canonicalHost(*host).value_or(*host);
    } else {
        v.protectHost.clear();
    }
    v.protectCertificateFingerprint =
        sideOrBase(v2, &SettingsExtensions::protectCertificateFingerprint, base.protectCertificateFingerprint);
    env.write(v);

    v.mappings = SettingsSideRecords::overlay(v2, v3, v.mappings);
    env.write(v);

    if (!env.defaults.boolean(SettingsStore::chipDefaultOnKey)) {
        for (WebhookMapping& mapping : v.mappings) {
            mapping.showNameAndTime = true;
        }
        env.write(v);
        env.defaults.setBoolean(SettingsStore::chipDefaultOnKey, true);
    }
    if (!env.defaults.boolean(SettingsStore::lineTriggersKey)) {
        for (WebhookMapping& mapping : v.mappings) {
            mapping.triggers = SettingsMigrations::withLineTriggers(mapping.triggers);
        }
        env.write(v);
        env.defaults.setBoolean(SettingsStore::lineTriggersKey, true);
    }

    auto rules = SecretTokenSync::loadRuleTokens(env.secrets, v.mappings, addressBefore);
    v.mappings = std::move(rules.mappings);
    env.write(v);
    env.tokens.setKeychainRuleTokens(rules);
    withheld = filled.withheld.size() + rules.withheld.size();
    if (!before.isEmpty() && env.secretsReadable()) {
        // Every token stored without its address was tied to one now.
        env.defaults.remove(SettingsStore::addressesBeforeImportKey);
    }

    // Tokens of a damaged record set aside have no other copy.
    const QList<QByteArray> keptAside = env.keptAsideRecords();
    env.tokens.deleteOrphanedRuleTokens(v.mappings, keptAside);
    env.tokens.deleteOrphanedActionTokens(v.mappings, keptAside);
    return v;
}

SettingsValues SettingsLoader::freshValues(const Environment& env)
{
    SettingsValues v;
    v.installationId = SettingsStore::newInstallationId();
    v.launchAtLogin = env.loginItem.status() == LoginItemStatus::enabled;
    env.write(v);
    return v;
}

void SettingsLoader::backUpDamagedRecord(const Environment& env, const QByteArray& raw)
{
    UserDefaults& defaults = env.defaults;
    QString key = SettingsStore::corruptedBackupKey;
    bool alreadyKept = defaults.data(key) == raw;
    if (defaults.contains(key) && !alreadyKept) {
        // The first backup stays as it is; later damaged records are kept
        // beside it under the time they were found, the newest few only.
        const QString prefix = SettingsStore::corruptedBackupKey + QLatin1Char('.');
        QStringList later;
        for (const QString& existing : defaults.keys()) {
            if (existing.startsWith(prefix)) {
                later.append(existing);
                alreadyKept = alreadyKept || defaults.data(existing) == raw;
            }
        }
        if (!alreadyKept) {
            const QString stamp = env.now.toQDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            key = prefix + stamp;
            for (int n = 2; defaults.contains(key); ++n) {
                key = prefix + stamp + QLatin1Char('-') + QString::number(n);
            }
            // The oldest of those already kept make room; the new one stays
            // even when a clock set back gives it an earlier stamp.
            later.sort();
            while (later.size() >= SettingsStore::maxLaterBackups) {
                const QString oldest = later.takeFirst();
                const QString suffix = oldest.mid(SettingsStore::storageKey.size());
                defaults.remove(oldest);
                defaults.remove(SettingsStore::extensionsKey + suffix);
                defaults.remove(SettingsStore::extensionsV3Key + suffix);
            }
        }
    }
    if (!alreadyKept) {
        // The side records go with it: the fresh values replace them too.
        const QString suffix = key.mid(SettingsStore::storageKey.size());
        defaults.setData(key, raw);
        for (const QString& side : {SettingsStore::extensionsKey, SettingsStore::extensionsV3Key}) {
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
