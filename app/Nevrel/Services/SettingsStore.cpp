/*
 * Holds the user settings in memory, loads them at construction and writes them back after each
 * change. Loading merges a base record with two side records, the side value winning, then runs
 * migrations and fills in tokens from the secret store. A setter cleans its input, assigns the
 * field, calls persist() and then emits its signal, so listeners find the new value already in
 * place. Operations on entries edit a copy of the list and hand it to setMappings(). The API key
 * lives in the secret store alone, while export and import carry the remaining settings as JSON.
 */
#include "Services/SettingsStore.h"

#include "Models/ConfigImportDocument.h"
#include "Models/SettingsMigrations.h"
#include "Models/SettingsSideRecords.h"
#include "Services/KeychainSecretStore.h"
#include "Services/KeychainStore.h"
#include "Services/LaunchAtLoginHelper.h"
#include "Services/UserDefaults.h"
#include "Services/XdgAutostartLoginItem.h"

#include "AppCore/JsonRead.h"
#include "AppCore/SettingsMerge.h"
#include "AppCore/UuidText.h"

#include "DurududOzo/ProtectClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcSettings, "nevrel.settings")

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// The finite test has to come first, because std::clamp hands NaN back unchanged. A volume of 130
// becomes 100 and -5 becomes 0, while NaN or an infinity gives the default, not an end of the
// range.
double cleanedVolume(double volume)
{
    if (!std::isfinite(volume)) {
        return SettingsStore::defaultMiniatureVolume;
    }
    return std::clamp(volume, 0.0, 100.0);
}

// A popup side of at least the smallest popup size.
double cleanedSide(double points)
{
    // std::max alone would let positive infinity through, so a side that is not finite falls back
    // to the minimum as well.
    return std::isfinite(points) ? std::max(PopupSizeOverride::minimumValue, points) : PopupSizeOverride::minimumValue;
}

// What an assigned entry may hold so that its record can always be written.
WebhookMapping cleaned(WebhookMapping mapping)
{
    mapping.width = cleanedSide(mapping.width);
    mapping.height = cleanedSide(mapping.height);
    // One bad number discards the whole zoom, since scale and offsets only make sense together.
    // The crop below is treated the same way, with all six of its numbers.
    if (const auto& zoom = mapping.savedZoom;
        zoom && !(std::isfinite(zoom->scale) && std::isfinite(zoom->panOffsetX) && std::isfinite(zoom->panOffsetY))) {
        qCWarning(lcSettings).noquote() << "SettingsStore: dropped a saved zoom that is not a finite number";
        mapping.savedZoom.reset();
    }
    if (const auto& crop = mapping.crop;
        crop && !(std::isfinite(crop->x) && std::isfinite(crop->y) && std::isfinite(crop->width) &&
                  std::isfinite(crop->height) && std::isfinite(crop->originalWidth) &&
                  std::isfinite(crop->originalHeight))) {
        qCWarning(lcSettings).noquote() << "SettingsStore: dropped a crop that is not a finite number";
        mapping.crop.reset();
    }
    return mapping;
}

bool isFinite(Date date)
{
    return std::isfinite(date.secondsSinceReference());
}

// Rebuilds the schedule without end times that are not finite. A bad global end is dropped without
// touching the cameras, and a bad camera end without touching the others.
MuteSchedule cleaned(const MuteSchedule& schedule)
{
    std::optional<Date> global = schedule.globalUntil();
    if (global && !isFinite(*global)) {
        global.reset();
    }
    QMap<QString, Date> cameras = schedule.cameras();
    cameras.removeIf([](const QMap<QString, Date>::iterator& it) { return !isFinite(it.value()); });
    return MuteSchedule(global, cameras);
}

// White space other than line breaks: tabs and space separators.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Differs from QString::trimmed() in leaving line breaks alone: a space and a tab give an empty
// string, but a lone line break stays and counts as text.
QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The side record's value when it has one, else the base record's.
template <typename T>
std::optional<T> sideOrBase(const std::optional<SettingsExtensions>& side,
                            std::optional<T> SettingsExtensions::*field, const std::optional<T>& base)
{
    // Unary * binds tighter than .*, so this unwraps the side record first and then picks the
    // field. The test asks whether the field has a value, not what it holds: an empty string in
    // the side record still wins over the base.
    if (side && (*side.*field)) {
        return *side.*field;
    }
    return base;
}

} // namespace

// m_tokens is built from m_env.secrets, so m_env has to be declared before m_tokens in the class;
// members are initialised in order of declaration, not in the order of this list.
SettingsStore::SettingsStore(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_tokens(m_env.secrets)
{
    // Loading asks the clock for the current time when it prunes mutes, so a missing clock must be
    // replaced before load() runs.
    if (!m_env.clock) {
        m_env.clock = &Date::now;
    }
    load();
}

// The first call builds the store and thereby loads the settings. Function-local statics are
// destroyed in reverse order of construction, so the secret store and the login item must stay
// above the store that uses them.
SettingsStore& SettingsStore::shared()
{
    static KeychainSecretStore secrets;
    static XdgAutostartLoginItem loginItem;
    static SettingsStore store(Environment{UserDefaults::standard(), secrets, loginItem, &Date::now});
    return store;
}

QString SettingsStore::newInstallationId()
{
    // The 36 characters of a hyphenated UUID lose their four hyphens, which leaves 32 lower-case
    // hexadecimal digits. apply() accepts an imported id in just this form, so the two must change
    // together.
    return UuidText::format(UuidText::random()).remove(QLatin1Char('-')).toLower();
}

// Gives a form for comparing two hosts, not for storing one. When ProtectClient finds no canonical
// form, trimming and lower case still make " NVR " and "nvr" equal.
QString SettingsStore::canonicalHostForm(const QString& host)
{
    if (auto canonical = ProtectClient::canonicalHost(host)) {
        return *canonical;
    }
    return host.trimmed().toLower();
}

// ---------------------------------------------------------------- loading

void SettingsStore::load()
{
    // Remembers the bytes now on disk, so that storeRecord() can skip a record whose encoding has
    // not changed.
    for (const QString& key : {storageKey, extensionsKey, extensionsV3Key}) {
        if (auto bytes = m_env.defaults.data(key)) {
            m_stored.insert(key, *bytes);
        }
    }
    const std::optional<QByteArray> stored = m_env.defaults.data(storageKey);
    // The base record alone decides whether this is a new installation; side records without it
    // are not read and get replaced by fresh ones.
    if (!stored) {
        useFreshValues();
        // A new installation has nothing to migrate.
        m_env.defaults.setBoolean(chipDefaultOnKey, true);
        m_env.defaults.setBoolean(lineTriggersKey, true);
        persist();
        return;
    }
    if (const auto base = PersistedSettings::decode(*stored)) {
        loadFrom(*base, *stored);
        return;
    }
    // The flags stay as they are, so that entries saved from now on still
    // go through the migrations at the next launch.
    backUpDamagedRecord(*stored);
    useFreshValues();
}

// Turns a decoded base record into the live state. The order matters: entries come first, then the
// side records, then the migrations, then the rule tokens, and the removal of orphaned tokens
// last, because each step works on the entries the one before has left.
void SettingsStore::loadFrom(const PersistedSettings& base, const QByteArray& raw)
{
    const Date now = m_env.clock();
    // A missing or empty id gets a new one, which the first persist() below makes permanent.
    m_installationId =
        base.installationId && !base.installationId->isEmpty() ? *base.installationId : newInstallationId();

    // The action tokens must be back in the entries, and m_tokens told which came from the
    // keychain, before the first persist(), because that call syncs the tokens of m_mappings.
    auto filled = SecretTokenSync::loadActionTokens(
        m_env.secrets,
        SettingsMigrations::migrateMappingDimensions(base.mappings, raw,
                                                     base.defaultWidth.value_or(WebhookMapping::legacyWidth),
                                                     base.defaultHeight.value_or(WebhookMapping::legacyHeight)));
    m_mappings = std::move(filled.mappings);
    m_tokens.setKeychainTokens(std::move(filled.fromKeychain));

    m_defaultPosition = base.defaultPosition;
    m_edgeMargin = base.edgeMargin;
    m_autoCloseTimeout = base.autoCloseTimeout;
    m_screenTarget = base.screenTarget;
    m_launchAtLogin = base.launchAtLogin;
    m_showAllActiveCameras = base.showAllActiveCameras.value_or(false);
    m_autoUpdate = base.autoUpdate.value_or(true);
    m_disableDuringDND = base.disableDuringDND.value_or(false);

    // Both side records are read before the first write below replaces
    // them with records built from the entries as the base record has them.
    const auto v2 = SettingsExtensions::decode(m_env.defaults.data(extensionsKey));
    const auto v3 = SettingsExtensionsV3::decode(m_env.defaults.data(extensionsV3Key));

    m_muteSchedule = MuteSchedule::migrated(sideOrBase(v2, &SettingsExtensions::muteSchedule, base.muteSchedule),
                                            base.muteUntil);
    // entryKeys() reads m_mappings, so pruning has to wait until the entries are set. Run earlier,
    // it would see an empty list and take every camera mute for an orphan.
    m_muteSchedule.prune(now, entryKeys());

    m_muteShort = sideOrBase(v2, &SettingsExtensions::muteShort, base.muteShort).value_or(MuteDuration::defaultShort());
    m_muteLong = sideOrBase(v2, &SettingsExtensions::muteLong, base.muteLong).value_or(MuteDuration::defaultLong());
    m_appearance = sideOrBase(v2, &SettingsExtensions::appearance, base.appearance).value_or(AppearanceMode::system);
    m_popupLayoutMode = sideOrBase(v2, &SettingsExtensions::popupLayoutMode, base.popupLayoutMode)
                            .value_or(PopupLayoutMode::miniature);
    m_miniatureVolume = cleanedVolume(
        sideOrBase(v2, &SettingsExtensions::miniatureVolume, base.miniatureVolume).value_or(defaultMiniatureVolume));
    m_protectConsoleName = sideOrBase(v2, &SettingsExtensions::protectConsoleName, base.protectConsoleName);
    // The host is brought into canonical form where there is one, and otherwise kept exactly as it
    // was stored, so that the user's text is not lost.
    if (const auto host = sideOrBase(v2, &SettingsExtensions::protectHost, base.protectHost)) {
        m_protectHost = ProtectClient::canonicalHost(*host).value_or(*host);
    } else {
        m_protectHost.clear();
    }
    m_protectCertificateFingerprint =
        sideOrBase(v2, &SettingsExtensions::protectCertificateFingerprint, base.protectCertificateFingerprint);
    persist();

    // Lays the values of the side records over the entries, using the copies read above. By now
    // the stored side records have been rebuilt from the base entries, so reading them again here
    // would not bring the old values back.
    m_mappings = SettingsSideRecords::overlay(v2, v3, m_mappings);
    persist();

    // Runs once for each settings file that predates the flag. The flag is set after the entries
    // have been persisted, so a launch broken off in between repeats the step instead of skipping
    // it. The line trigger migration below follows the same order.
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

    // Rule tokens are looked up for the entries as they stand after overlay and migrations, so
    // triggers added above are already there.
    auto rules = SecretTokenSync::loadRuleTokens(m_env.secrets, m_mappings);
    m_mappings = std::move(rules.mappings);
    persist();
    m_tokens.setKeychainRuleTokens(std::move(rules.fromKeychain));

    // Tokens of a damaged record set aside have no other copy.
    const QList<QByteArray> keptAside = keptAsideRecords();
    // Deletion comes last because it judges by the final entries. Run on a half-loaded list, it
    // could remove tokens that an entry still needs.
    m_tokens.deleteOrphanedRuleTokens(m_mappings, keptAside);
    m_tokens.deleteOrphanedActionTokens(m_mappings, keptAside);
    persist();
}

// Puts every setting at its default and writes the result over the stored records. A damaged
// record must therefore be backed up before this is called.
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
    // Takes over what the system reports instead of assuming false, so a login item that is
    // already registered is not shown as off.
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

// Copies an undecodable base record and both side records to backup keys before fresh values
// replace them. The first goes under corruptedBackupKey, and a different one found later gets a
// time stamp. Bytes that are already kept are not stored again, so repeated launches with the same
// damage do not fill the backups.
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
            // UTC with year, month and day in front makes the stamps sort by time when sorted as
            // text, which the removal of the oldest below relies on.
            const QString stamp = m_env.clock().toQDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            key = prefix + stamp;
            // Two damaged records within one second would share a key, so the second gets "-2",
            // the next "-3", and so on until a free key is found.
            for (int n = 2; defaults.contains(key); ++n) {
                key = prefix + stamp + QLatin1Char('-') + QString::number(n);
            }
            // The oldest of those already kept make room; the new one stays
            // even when a clock set back gives it an earlier stamp.
            later.sort();
            // The loop stops one short of the limit to leave room for the new backup. With a limit
            // of 3 and three kept, one is removed and the new one makes three again. The side
            // records of a removed backup go with it.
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

// ---------------------------------------------------------------- writing

void SettingsStore::persist()
{
    m_tokens.syncRuleTokens(m_mappings);
    // Refused button tokens simply stay in memory.
    m_tokens.syncActionTokens(m_mappings);
    storeRecord(storageKey, currentPersistedSettings().encoded());
    storeRecord(extensionsKey, currentExtensions().encoded());
    storeRecord(extensionsV3Key, currentExtensionsV3().encoded());
}

// Writes one record if it differs from what is known to be stored. A failed encoding leaves the
// old record alone instead of replacing it with nothing.
void SettingsStore::storeRecord(const QString& key, const std::optional<QByteArray>& bytes)
{
    if (!bytes) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("SettingsStore: could not encode the record \"%1\"; the stored one is kept").arg(key);
        return;
    }
    if (const auto stored = m_stored.constFind(key); stored != m_stored.constEnd() && *stored == *bytes) {
        return;
    }
    if (!m_env.defaults.setData(key, *bytes)) {
        qCWarning(lcSettings).noquote() << QStringLiteral("SettingsStore: could not write the record \"%1\"").arg(key);
        return;
    }
    // Noted only after a successful write. After a failure the old bytes stay here, so the next
    // persist() sees a difference and tries again.
    m_stored.insert(key, *bytes);
}

PersistedSettings SettingsStore::currentPersistedSettings() const
{
    PersistedSettings s;
    s.installationId = m_installationId;
    s.mappings = m_mappings;
    // Works on the copy in s, so the entries in memory keep their own width and height while the
    // base record gets the sizes derived from override and crop.
    for (WebhookMapping& mapping : s.mappings) {
        const auto [width, height] = SettingsMerge::legacyDimensions(mapping.sizeOverride, mapping.crop.has_value(),
                                                                     mapping.width, mapping.height);
        mapping.width = width;
        mapping.height = height;
    }
    s.defaultPosition = m_defaultPosition;
    s.edgeMargin = m_edgeMargin;
    s.autoCloseTimeout = m_autoCloseTimeout;
    s.screenTarget = m_screenTarget;
    s.showAllActiveCameras = m_showAllActiveCameras;
    s.launchAtLogin = m_launchAtLogin;
    s.autoUpdate = m_autoUpdate;
    s.disableDuringDND = m_disableDuringDND;
    // The global mute is written twice, here and inside muteSchedule. Loading hands both to
    // MuteSchedule::migrated().
    s.muteUntil = m_muteSchedule.globalUntil();
    s.protectHost = m_protectHost;
    s.protectCertificateFingerprint = m_protectCertificateFingerprint;
    s.muteSchedule = m_muteSchedule;
    s.muteShort = m_muteShort;
    s.muteLong = m_muteLong;
    s.appearance = m_appearance;
    s.protectConsoleName = m_protectConsoleName;
    s.popupLayoutMode = m_popupLayoutMode;
    s.miniatureVolume = m_miniatureVolume;
    return s;
}

// Repeats values that the base record also holds, and loading prefers the ones from here. A
// setting added to this record therefore also needs its line in loadFrom(), or its stored value is
// never read back.
SettingsExtensions SettingsStore::currentExtensions() const
{
    SettingsExtensions record = SettingsSideRecords::extensions(m_mappings);
    record.protectHost = m_protectHost;
    record.protectCertificateFingerprint = m_protectCertificateFingerprint;
    record.protectConsoleName = m_protectConsoleName;
    record.muteSchedule = m_muteSchedule;
    record.muteShort = m_muteShort;
    record.muteLong = m_muteLong;
    record.appearance = m_appearance;
    record.popupLayoutMode = m_popupLayoutMode;
    record.miniatureVolume = m_miniatureVolume;
    return record;
}

SettingsExtensionsV3 SettingsStore::currentExtensionsV3() const
{
    return SettingsSideRecords::extensionsV3(m_mappings);
}

// ---------------------------------------------------------------- setters

template <typename T, typename Value, typename Signal>
void SettingsStore::publish(T& field, Value&& value, Signal changed)
{
    field = std::forward<Value>(value);
    persist();
    emit (this->*changed)(field);
}

void SettingsStore::setInstallationId(const QString& id)
{
    publish(m_installationId, id, &SettingsStore::installationIdChanged);
}

void SettingsStore::setMappings(QList<WebhookMapping> mappings)
{
    // Every change to the list passes through here, so a size, zoom or crop that is not finite
    // cannot reach the records, whichever operation produced it.
    for (WebhookMapping& mapping : mappings) {
        mapping = cleaned(std::move(mapping));
    }
    publish(m_mappings, std::move(mappings), &SettingsStore::mappingsChanged);
}

void SettingsStore::setProtectHost(const QString& host)
{
    const QString previous = m_protectHost;
    // Assigned before the two nested setters, because each of them persists the whole state and
    // emits a signal. Set afterwards, the old host would be written and seen once more without its
    // fingerprint.
    m_protectHost = host;
    // Fingerprint and name belong to one console. A change of spelling alone, such as capitals,
    // leaves them in place; a really different host clears both.
    if (canonicalHostForm(previous) != canonicalHostForm(host)) {
        setProtectCertificateFingerprint(std::nullopt);
        setProtectConsoleName(std::nullopt);
    }
    persist();
    emit protectHostChanged(m_protectHost);
}

void SettingsStore::setProtectCertificateFingerprint(const std::optional<QString>& fingerprint)
{
    publish(m_protectCertificateFingerprint, fingerprint, &SettingsStore::protectCertificateFingerprintChanged);
}

void SettingsStore::setProtectConsoleName(const std::optional<QString>& name)
{
    publish(m_protectConsoleName, name, &SettingsStore::protectConsoleNameChanged);
}

void SettingsStore::setDefaultPosition(PopupPosition position)
{
    publish(m_defaultPosition, position, &SettingsStore::defaultPositionChanged);
}

void SettingsStore::setEdgeMargin(double points)
{
    // Only NaN and infinities are replaced by the default. Negative or very large margins pass
    // through unchanged, and the same goes for the timeout below.
    publish(m_edgeMargin, finiteOr(points, defaultEdgeMargin), &SettingsStore::edgeMarginChanged);
}

void SettingsStore::setAutoCloseTimeout(double seconds)
{
    publish(m_autoCloseTimeout, finiteOr(seconds, defaultAutoCloseTimeout), &SettingsStore::autoCloseTimeoutChanged);
}

void SettingsStore::setScreenTarget(ScreenTarget target)
{
    publish(m_screenTarget, target, &SettingsStore::screenTargetChanged);
}

void SettingsStore::setShowAllActiveCameras(bool on)
{
    publish(m_showAllActiveCameras, on, &SettingsStore::showAllActiveCamerasChanged);
}

// Does not go through publish(), because the login item is changed between the assignment and the
// write.
void SettingsStore::setLaunchAtLogin(bool on)
{
    m_launchAtLogin = on;
    LaunchAtLoginHelper::setEnabled(on, m_env.loginItem);
    persist();
    emit launchAtLoginChanged(m_launchAtLogin);
}

void SettingsStore::setAutoUpdate(bool on)
{
    publish(m_autoUpdate, on, &SettingsStore::autoUpdateChanged);
}

void SettingsStore::setDisableDuringDND(bool on)
{
    publish(m_disableDuringDND, on, &SettingsStore::disableDuringDNDChanged);
}

void SettingsStore::setMuteSchedule(const MuteSchedule& schedule)
{
    publish(m_muteSchedule, cleaned(schedule), &SettingsStore::muteScheduleChanged);
}

void SettingsStore::setMuteShort(const MuteDuration& duration)
{
    publish(m_muteShort, duration, &SettingsStore::muteShortChanged);
}

void SettingsStore::setMuteLong(const MuteDuration& duration)
{
    publish(m_muteLong, duration, &SettingsStore::muteLongChanged);
}

void SettingsStore::setAppearance(AppearanceMode mode)
{
    publish(m_appearance, mode, &SettingsStore::appearanceChanged);
}

void SettingsStore::setPopupLayoutMode(PopupLayoutMode mode)
{
    publish(m_popupLayoutMode, mode, &SettingsStore::popupLayoutModeChanged);
}

void SettingsStore::setMiniatureVolume(double volume)
{
    publish(m_miniatureVolume, cleanedVolume(volume), &SettingsStore::miniatureVolumeChanged);
}

// ---------------------------------------------------------------- API key

QString SettingsStore::protectAPIKey() const
{
    return m_env.secrets.string(KeychainStore::apiKeyService, KeychainStore::defaultAccount).value_or(QString());
}

// An empty key deletes the stored one and counts as success. The signal goes out even when storing
// failed, so the return value is the only way for a caller to learn of it.
bool SettingsStore::setProtectAPIKey(const QString& key)
{
    bool stored = true;
    if (key.isEmpty()) {
        m_env.secrets.remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    } else {
        stored = m_env.secrets.set(key, KeychainStore::apiKeyService, KeychainStore::defaultAccount);
        if (!stored) {
            qCWarning(lcSettings).noquote() << "SettingsStore: the console API key could not be stored in the keychain";
        }
    }
    emit protectAPIKeyChanged();
    return stored;
}

bool SettingsStore::isProtectConfigured() const
{
    // The host is tested first, so the secret store is not asked while the host is blank.
    return !trimmedBlanks(m_protectHost).isEmpty() && !protectAPIKey().isEmpty();
}

// ---------------------------------------------------------------- queries

QList<WebhookMapping> SettingsStore::mappingsForProtectCamera(const QString& cameraId) const
{
    QList<WebhookMapping> found;
    for (const WebhookMapping& mapping : m_mappings) {
        if (mapping.protectCameraId == cameraId) {
            found.append(mapping);
        }
    }
    return found;
}

std::optional<WebhookMapping> SettingsStore::mappingForEntry(const QUuid& entryId) const
{
    for (const WebhookMapping& mapping : m_mappings) {
        if (mapping.entryId == entryId) {
            return mapping;
        }
    }
    return std::nullopt;
}

std::optional<WebhookMapping> SettingsStore::mappingForWebhook(const QString& webhookId) const
{
    for (const WebhookMapping& mapping : m_mappings) {
        // An entry with its webhook trigger switched off does not match, even if the id is right.
        // Should two entries share an id, the first in the list wins.
        if (mapping.webhookTriggerEnabled && mapping.webhookId == webhookId) {
            return mapping;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- operations

QSet<QString> SettingsStore::entryKeys() const
{
    QSet<QString> keys;
    for (const WebhookMapping& mapping : m_mappings) {
        keys.insert(UuidText::format(mapping.entryId));
    }
    return keys;
}

void SettingsStore::pruneMutes()
{
    MuteSchedule pruned = m_muteSchedule;
    pruned.prune(m_env.clock(), entryKeys());
    // Publishing always emits, so without this comparison each call would signal a change even
    // when no mute had expired.
    if (pruned != m_muteSchedule) {
        setMuteSchedule(pruned);
    }
}

void SettingsStore::reconcileLaunchAtLogin()
{
    // Where setting and system still disagree after synchronising, the state that comes back wins
    // and is stored as the setting.
    const bool registered = LaunchAtLoginHelper::synchronize(m_launchAtLogin, m_env.loginItem);
    if (registered != m_launchAtLogin) {
        setLaunchAtLogin(registered);
    }
}

void SettingsStore::mute(const QUuid& entryId, const MuteDuration& duration)
{
    MuteSchedule schedule = m_muteSchedule;
    schedule.mute(UuidText::format(entryId), duration.seconds(), m_env.clock());
    setMuteSchedule(schedule);
}

void SettingsStore::muteAll(const MuteDuration& duration)
{
    MuteSchedule schedule = m_muteSchedule;
    schedule.muteAll(duration.seconds(), m_env.clock());
    setMuteSchedule(schedule);
}

// Finds the entry in a copy of the list and lets the callback edit it. If the id is unknown or the
// callback returns false, the copy is thrown away: nothing is written, no signal goes out and the
// result is false.
bool SettingsStore::updateMapping(const QUuid& entryId, const std::function<bool(WebhookMapping&)>& change)
{
    QList<WebhookMapping> mappings = m_mappings;
    const auto it = std::find_if(mappings.begin(), mappings.end(),
                                 [&](const WebhookMapping& mapping) { return mapping.entryId == entryId; });
    if (it == mappings.end() || !change(*it)) {
        return false;
    }
    setMappings(std::move(mappings));
    return true;
}

void SettingsStore::setSoundEnabled(bool enabled, const QUuid& entryId)
{
    updateMapping(entryId, [enabled](WebhookMapping& mapping) {
        if (mapping.soundEnabled == enabled) {
            return false;
        }
        mapping.soundEnabled = enabled;
        return true;
    });
}

void SettingsStore::saveZoom(const QUuid& entryId, double scale, Point panOffset)
{
    updateMapping(entryId, [&](WebhookMapping& mapping) {
        // Entries that do not remember their zoom are left alone. A zoom that is not finite is
        // dropped later by cleaned(), which leaves the entry without a saved one.
        if (!mapping.rememberZoom) {
            return false;
        }
        mapping.savedZoom = SavedCameraZoom{scale, panOffset.x, panOffset.y};
        return true;
    });
}

void SettingsStore::saveCrop(const QUuid& entryId, const CameraCrop& crop, double pixelWidth, double pixelHeight,
                             double originalWidth, double originalHeight)
{
    updateMapping(entryId, [&](WebhookMapping& mapping) {
        // The original size comes from the arguments, not from the crop passed in, because
        // removeCrop() restores the entry from these two numbers.
        mapping.crop = CameraCrop{crop.x, crop.y, crop.width, crop.height, originalWidth, originalHeight};
        mapping.width = std::max(PopupSizeOverride::minimumValue, pixelWidth);
        mapping.height = std::max(PopupSizeOverride::minimumValue, pixelHeight);
        // Only an override with both sides set follows the crop; an automatic or one-sided one
        // stays as the user chose it.
        if (mapping.sizeOverride.width() && mapping.sizeOverride.height()) {
            mapping.sizeOverride = PopupSizeOverride(mapping.width, mapping.height);
        }
        return true;
    });
}

void SettingsStore::removeCrop(const QUuid& entryId)
{
    updateMapping(entryId, [](WebhookMapping& mapping) {
        if (!mapping.crop) {
            return false;
        }
        // Copied before the reset below, since the original size is still needed after the crop is
        // gone. An entry cropped from 640 by 360 gets those two numbers back as its size.
        const CameraCrop crop = *mapping.crop;
        mapping.width = crop.originalWidth;
        mapping.height = crop.originalHeight;
        mapping.crop.reset();
        if (mapping.sizeOverride.width() && mapping.sizeOverride.height()) {
            mapping.sizeOverride = PopupSizeOverride(crop.originalWidth, crop.originalHeight);
        }
        return true;
    });
}

// Appends an entry with a new random id, a ring and a person trigger and the webhook switched on.
// Adding goes through setMappings(), so it is cleaned, stored and announced like any other change.
void SettingsStore::addMapping()
{
    WebhookMapping mapping;
    mapping.entryId = UuidText::random();
    mapping.width = WebhookMapping::legacyWidth;
    mapping.height = WebhookMapping::legacyHeight;
    mapping.soundEnabled = true;
    mapping.rememberZoom = false;
    mapping.triggers = {TriggerKind::ring, TriggerKind::person};
    mapping.webhookTriggerEnabled = true;
    mapping.chimeOnOpen = false;
    mapping.showNameAndTime = true;
    mapping.streamQuality = StreamQualities::standard;
    mapping.sizeOverride = PopupSizeOverride::automatic();
    QList<WebhookMapping> mappings = m_mappings;
    mappings.append(mapping);
    setMappings(std::move(mappings));
}

void SettingsStore::removeMapping(const QUuid& entryId)
{
    QList<WebhookMapping> mappings = m_mappings;
    mappings.removeIf([&](const WebhookMapping& mapping) { return mapping.entryId == entryId; });
    setMappings(std::move(mappings));
    // The mute is stored apart from the entry and has to be cleared separately. Two signals go
    // out, first for the entries, then for the schedule.
    MuteSchedule schedule = m_muteSchedule;
    schedule.clear(UuidText::format(entryId));
    setMuteSchedule(schedule);
}

// ---------------------------------------------------------------- transfer

std::optional<QByteArray> SettingsStore::exportedConfigurationData(QString* errorDescription) const
{
    PersistedSettings settings = currentPersistedSettings();
    // The certificate fingerprint and the running mutes stay on this machine; the API key is not
    // part of these settings in the first place.
    settings.protectCertificateFingerprint.reset();
    settings.muteSchedule.reset();
    settings.muteUntil.reset();
    const auto compact = settings.encoded(true);
    const auto object = compact ? JsonRead::parseObject(*compact) : std::nullopt;
    if (!object) {
        qCWarning(lcSettings).noquote() << "SettingsStore: the configuration could not be encoded for export";
        if (errorDescription) {
            *errorDescription = QStringLiteral("Die Konfiguration konnte nicht geschrieben werden.");
        }
        return std::nullopt;
    }
    // Each entry also carries its stream quality, which the base record
    // leaves to the side record.
    QJsonObject settingsObject = *object;
    QJsonArray entries = settingsObject.value(u"mappings").toArray();
    // Entries are matched by position, so the encoded array must keep the order of m_mappings. The
    // object read from the array is a copy and has to be put back with replace().
    for (qsizetype i = 0; i < entries.size() && i < m_mappings.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        entry.insert(QStringLiteral("streamQuality"), StreamQualities::toJson(m_mappings.at(i).streamQuality));
        entries.replace(i, entry);
    }
    settingsObject.insert(QStringLiteral("mappings"), entries);
    const QJsonObject envelope{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("settings"), settingsObject}};
    // Qt keeps object keys sorted, at every depth.
    return QJsonDocument(envelope).toJson(QJsonDocument::Indented);
}

// Parses the whole document before touching any setting, so a refused file leaves the store as it
// was. No value as the result means success.
std::optional<ConfigTransferError> SettingsStore::importConfiguration(const QByteArray& data)
{
    auto document = ConfigImportDocument::parse(data);
    if (const auto* refused = std::get_if<ConfigTransferError>(&document)) {
        return *refused;
    }
    const auto& accepted = std::get<ConfigImportDocument>(document);
    apply(accepted.settings, accepted.qualities);
    return std::nullopt;
}

// Takes over an accepted document through the ordinary setters, each of which persists and emits.
// Optional settings missing from the file keep their current value.
void SettingsStore::apply(const PersistedSettings& settings, const QList<StreamQuality>& qualities)
{
    if (settings.installationId && !settings.installationId->isEmpty()) {
        // The id goes into the webhook address and to the relay as "uid";
        // only the form this store makes itself is taken over.
        const QString& id = *settings.installationId;
        // An id with hyphens has 36 characters and fails the length test; one with capital letters
        // fails the digit test. Either way only the id is refused and the import goes on.
        const bool storedForm = id.size() == 32 && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        });
        if (storedForm) {
            setInstallationId(*settings.installationId);
        } else {
            qCWarning(lcSettings).noquote() << QStringLiteral(
                "SettingsStore: the imported installation id is not 32 lower-case hexadecimal digits; keeping the "
                "current id");
        }
    }

    QList<WebhookMapping> entries = settings.mappings;
    // The shorter list sets the end: with three entries and two qualities, the third keeps the
    // quality it was decoded with.
    for (qsizetype i = 0; i < entries.size() && i < qualities.size(); ++i) {
        entries[i].streamQuality = qualities.at(i);
    }
    // Tokens are filled in and merged into m_tokens before setMappings(), whose persist() syncs
    // them. The entries must also be in place before pruneMutes() below, which judges mutes by the
    // new list.
    auto rules = SecretTokenSync::loadRuleTokens(m_env.secrets, std::move(entries));
    m_tokens.mergeKeychainRuleTokens(rules.fromKeychain);
    setMappings(std::move(rules.mappings));

    setDefaultPosition(settings.defaultPosition);
    setEdgeMargin(settings.edgeMargin);
    setAutoCloseTimeout(settings.autoCloseTimeout);
    setScreenTarget(settings.screenTarget);
    setShowAllActiveCameras(settings.showAllActiveCameras.value_or(m_showAllActiveCameras));
    setAutoUpdate(settings.autoUpdate.value_or(m_autoUpdate));
    setDisableDuringDND(settings.disableDuringDND.value_or(m_disableDuringDND));

    // Mutes never come from a file; those of entries now gone are dropped.
    pruneMutes();

    setMuteShort(settings.muteShort.value_or(m_muteShort));
    setMuteLong(settings.muteLong.value_or(m_muteLong));
    setAppearance(settings.appearance.value_or(m_appearance));
    setPopupLayoutMode(settings.popupLayoutMode.value_or(m_popupLayoutMode));
    if (settings.miniatureVolume) {
        setMiniatureVolume(*settings.miniatureVolume);
    }
    // Acts on the system as well, since this setter registers or removes the login item to match
    // the file.
    setLaunchAtLogin(settings.launchAtLogin);

    // A file without a host, or with the same one spelled differently, leaves key and fingerprint
    // alone. For another console the key goes first, so the new host is never announced while the
    // old key is still stored.
    if (settings.protectHost && canonicalHostForm(*settings.protectHost) != canonicalHostForm(m_protectHost)) {
        // Another console: its key and certificate are not this one's.
        setProtectAPIKey(QString());
        setProtectCertificateFingerprint(std::nullopt);
        setProtectHost(ProtectClient::canonicalHost(*settings.protectHost).value_or(*settings.protectHost));
    }
    // Has to follow the host, because setProtectHost() clears the name when the console changes
    // and would wipe the imported one.
    if (settings.protectConsoleName) {
        setProtectConsoleName(settings.protectConsoleName);
    }
}
