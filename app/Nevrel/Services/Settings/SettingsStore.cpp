/*
 * Holds the settings in memory and passes each change through one path: a setter cleans its value
 * where needed, then publish compares it with the field, stores it, writes the records and emits
 * the signal, in that order. While an edit scope is open, publish stores the value at once but
 * leaves the writing and the signal to the end of the scope. Operations on entries and mutes
 * change a copy of the list or schedule and hand the whole copy back to its setter, so they get
 * the same cleaning and comparison. The API key is not a field: it is read from the secret store
 * at each call and compared with the console set at that moment.
 */
#include "Services/Settings/SettingsStore.h"
#include "Services/Settings/SettingsLog.h"

#include "Models/SettingRange.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/LaunchAtLoginHelper.h"

#include "AppCore/ConsoleAddress.h"
#include "AppCore/UuidText.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

// Declared in SettingsLog.h for every file of the stores.
Q_LOGGING_CATEGORY(lcSettings, "nevrel.settings")

namespace {

// Keeps NaN out of the fields as well as infinities. NaN is not equal to itself, so a stored NaN
// would make publish see a change, write and announce at each assignment of the same value.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// A popup side of at least the smallest popup size.
double cleanedSide(double points)
{
    // The finite test is needed for positive infinity, which std::max would let through. With the
    // smallest side of 40, an assigned 25 becomes 40, 300 stays 300 and infinity becomes 40.
    return std::isfinite(points) ? std::max(PopupSizeOverride::minimumValue, points) : PopupSizeOverride::minimumValue;
}

// What an assigned entry may hold so that its record can always be written.
WebhookMapping cleaned(WebhookMapping mapping)
{
    mapping.width = cleanedSide(mapping.width);
    mapping.height = cleanedSide(mapping.height);
    if (const auto& zoom = mapping.savedZoom;
        zoom && !(std::isfinite(zoom->scale) && std::isfinite(zoom->panOffsetX) && std::isfinite(zoom->panOffsetY))) {
        qCWarning(lcSettings).noquote() << "SettingsStore: dropped a saved zoom that is not a finite number";
        // `zoom` is a reference to this same optional, so it must not be read after the reset. The
        // zoom goes as a whole: a finite scale is not kept when one of its offsets is not finite.
        mapping.savedZoom.reset();
    }
    // The original size is tested along with the crop rectangle because removeCrop later makes it
    // the entry's width and height again.
    if (const auto& crop = mapping.crop;
        crop &&
        !(std::isfinite(crop->x) && std::isfinite(crop->y) && std::isfinite(crop->width) &&
          std::isfinite(crop->height) && std::isfinite(crop->originalWidth) && std::isfinite(crop->originalHeight))) {
        qCWarning(lcSettings).noquote() << "SettingsStore: dropped a crop that is not a finite number";
        mapping.crop.reset();
    }
    return mapping;
}

bool isFinite(Date date)
{
    return std::isfinite(date.secondsSinceReference());
}

MuteSchedule cleaned(const MuteSchedule& schedule)
{
    // Works on copies of the two parts and builds a new schedule from them, so the caller's
    // schedule stays as it was. A date that is not finite is removed, not replaced: that mute
    // ends, while the other cameras and the global mute keep theirs.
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

// Narrows the range from both ends and copies once. For a space, a tab, "nvr" and a space, begin
// stops at 2 and end at 5, which leaves the three letters. In a text of blanks alone begin reaches
// end, the second loop does not run and the result is empty.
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

} // namespace

SettingsStore::SettingsStore(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_tokens(m_env.secrets)
{
    // An empty std::function throws when called, and pruneMutes, mute and muteAll call the clock
    // without testing it. The fallback is therefore set here, before anything else runs.
    if (!m_env.clock) {
        m_env.clock = &Date::now;
    }
    load();
}

SettingsStore::~SettingsStore()
{
    // A scope left open writes what it holds, so nothing set is lost.
    if (m_editDepth > 0 && m_editChanged) {
        // Writes only. The signals still waiting in m_pendingChanges are not emitted from here.
        persist();
    }
}

QString SettingsStore::newInstallationId()
{
    return UuidText::format(UuidText::random()).remove(QLatin1Char('-')).toLower();
}

QString SettingsStore::canonicalHostForm(const QString& host)
{
    // Text without a canonical form is still comparable: it is trimmed and lower-cased, so two
    // spellings that differ only in case or outer white space count as the same console.
    if (auto canonical = ConsoleAddress::canonicalHost(host)) {
        return *canonical;
    }
    return host.trimmed().toLower();
}

// ---------------------------------------------------------------- setters

template <typename T, typename Value, typename Signal>
void SettingsStore::publish(T& field, Value&& value, Signal changed)
{
    // Converted to the field's own type first, so the comparison and the assignment below use the
    // same object.
    T next = std::forward<Value>(value);
    if (field == next) {
        return;
    }
    if (m_editDepth > 0) {
        // A field is recognised by its address and noted once per scope, at its first change. A
        // margin going from 16 to 20 and back to 16 keeps 16 as its earlier value, so `differs`
        // gives false at the end and nothing needs announcing.
        const bool known = std::any_of(m_pendingChanges.begin(), m_pendingChanges.end(),
                                       [&](const PendingChange& change) { return change.field == &field; });
        if (!known) {
            // Must come before the assignment below, because `before` copies the value the field
            // still has. The other captures refer to the field itself, so `announce` sends the
            // value it holds when the scope ends, not the one assigned now.
            m_pendingChanges.push_back({&field, [&field, before = field] { return !(field == before); },
                                        [this, &field, changed] { emit(this->*changed)(field); }});
        }
        field = std::move(next);
        m_editChanged = true;
        return;
    }
    // persist takes its values from the fields, so the field is set first. The signal comes last,
    // so a receiver that reads the store finds the new value already in place.
    field = std::move(next);
    persist();
    emit(this->*changed)(field);
}

double SettingsStore::cleanedVolume(double volume)
{
    return SettingRange::miniatureVolume().clamped(volume, defaultMiniatureVolume);
}

void SettingsStore::setInstallationId(const QString& id)
{
    publish(m_installationId, id, &SettingsStore::installationIdChanged);
}

void SettingsStore::setMappings(QList<WebhookMapping> mappings)
{
    // Cleaned before publish compares, so a list that differs only in values that are corrected
    // anyway counts as unchanged. An entry stored with width 40 and assigned again with width 10
    // causes no write and no signal.
    for (WebhookMapping& mapping : mappings) {
        mapping = cleaned(std::move(mapping));
    }
    publish(m_mappings, std::move(mappings), &SettingsStore::mappingsChanged);
}

void SettingsStore::setProtectHost(const QString& host)
{
    if (host == m_protectHost) {
        return;
    }
    // Up to three settings change here. Without the scope, the dropped certificate and name would
    // be written and announced while the old address was still in place.
    const EditScope scope(*this);
    // Compares with the old address, so it has to run before the address is published. Another
    // spelling of the same console keeps the pinned certificate and the name, but the new text is
    // still stored.
    if (canonicalHostForm(m_protectHost) != canonicalHostForm(host)) {
        setProtectCertificateFingerprint(std::nullopt);
        setProtectConsoleName(std::nullopt);
    }
    publish(m_protectHost, host, &SettingsStore::protectHostChanged);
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

bool SettingsStore::setLaunchAtLogin(bool on)
{
    // The login item follows the wish even when the setting already holds it.
    const bool taken = LaunchAtLoginHelper::setEnabled(on, m_env.loginItem);
    // The wish is stored even when the desktop refused and `taken` is false. The two can then
    // differ until reconcileLaunchAtLogin compares them.
    publish(m_launchAtLogin, on, &SettingsStore::launchAtLoginChanged);
    return taken;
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
    // An absent key and an empty one are treated alike, so callers need only test for the empty
    // text.
    const auto key = m_env.secrets.string(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    if (!key || key->isEmpty()) {
        return {};
    }
    // Never handed to another console than the one it was entered for.
    const auto console = m_env.secrets.string(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
    // A key without a noted console is not handed out either. Nothing is removed here: after a
    // change to another address the key reads as empty, and it can be read again once the address
    // of its console is back.
    if (!console || *console != canonicalHostForm(m_protectHost)) {
        return {};
    }
    return *key;
}

bool SettingsStore::setProtectAPIKey(const QString& key)
{
    const QString console = canonicalHostForm(m_protectHost);
    if (key.isEmpty()) {
        // Asks the secret store directly and not protectAPIKey, which would hide a key kept for
        // another console. Such a key is removed too, and the signal is sent only when there was
        // something to remove.
        const bool held = m_env.secrets.string(KeychainStore::apiKeyService, KeychainStore::defaultAccount) ||
                          m_env.secrets.string(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
        if (held) {
            m_env.secrets.remove(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
            m_env.secrets.remove(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
            emit protectAPIKeyChanged();
        }
        return true;
    }
    // Equal here means the same key for the same console. The same text kept for another console
    // reads as empty above, so it goes on and is stored with the console set now.
    if (key == protectAPIKey()) {
        return true;
    }
    // Both go with the same rewrite of the secrets.
    const bool stored =
        m_env.secrets.set(console, KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount) &&
        m_env.secrets.set(key, KeychainStore::apiKeyService, KeychainStore::defaultAccount);
    if (!stored) {
        qCWarning(lcSettings).noquote() << "SettingsStore: the console API key could not be stored in the keychain";
    }
    emit protectAPIKeyChanged();
    return stored;
}

void SettingsStore::storeProtectAPIKey(const QString& key, const QString& host, QObject* context,
                                       std::function<void(bool stored)> done)
{
    if (key.isEmpty()) {
        setProtectAPIKey(key);
        if (context && done) {
            // Queued, so that `done` runs from the event loop after this method has returned, and
            // is dropped if `context` is destroyed before then.
            QMetaObject::invokeMethod(
                context, [done = std::move(done)] { done(true); }, Qt::QueuedConnection);
        }
        return;
    }
    // The console goes first and is taken back with the key when the
    // keychain refuses the rewrite that carries both.
    m_env.secrets.store(canonicalHostForm(host), KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount,
                        this, {});
    m_env.secrets.store(key, KeychainStore::apiKeyService, KeychainStore::defaultAccount, this,
                        [this, context = QPointer<QObject>(context), done = std::move(done)](bool stored) {
                            if (!stored) {
                                qCWarning(lcSettings).noquote()
                                    << "SettingsStore: the console API key could not be stored in the keychain";
                            }
                            emit protectAPIKeyChanged();
                            // The QPointer becomes null when `context` is destroyed, and then only
                            // `done` is left out: the signal above it is sent for a stored and for
                            // a refused key alike.
                            if (context && done) {
                                done(stored);
                            }
                        });
}

bool SettingsStore::isProtectConfigured() const
{
    return !trimmedBlanks(m_protectHost).isEmpty() && !protectAPIKey().isEmpty();
}

bool SettingsStore::isProtectKeyLocked() const
{
    return !trimmedBlanks(m_protectHost).isEmpty() && !secretsReadable();
}

bool SettingsStore::isKeyringServiceMissing() const
{
    return isProtectKeyLocked() && m_env.secrets.serviceMissing();
}

bool SettingsStore::apiKeyRemovalFollows() const
{
    // Asks whether the note exists and not what it says, since a note of an unknown console counts
    // as well.
    return m_env.defaults.contains(apiKeyConsoleBeforeImportKey);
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
        // An entry with its webhook switched off is passed over and the search goes on, so a later
        // entry with the same id can still answer.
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
        // These keys must have the same text form as those mute and removeMapping use. In another
        // form, pruneMutes would take every entry's mute for that of an entry that is gone.
        keys.insert(UuidText::format(mapping.entryId));
    }
    return keys;
}

void SettingsStore::pruneMutes()
{
    MuteSchedule pruned = m_muteSchedule;
    pruned.prune(m_env.clock(), entryKeys());
    // Pruning is done on a copy and compared first, so the setter is not called when nothing
    // expired.
    if (pruned != m_muteSchedule) {
        setMuteSchedule(pruned);
    }
}

void SettingsStore::reconcileLaunchAtLogin()
{
    const bool registered = LaunchAtLoginHelper::synchronize(m_launchAtLogin, m_env.loginItem);
    if (registered != m_launchAtLogin) {
        // Goes through the setter, so the login item is set to the adopted state along with the
        // setting. With the setting on and the desktop reporting no login item, the setting turns
        // off.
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

bool SettingsStore::updateMapping(const QUuid& entryId, const std::function<bool(WebhookMapping&)>& change)
{
    QList<WebhookMapping> mappings = m_mappings;
    const auto it = std::find_if(mappings.begin(), mappings.end(),
                                 [&](const WebhookMapping& mapping) { return mapping.entryId == entryId; });
    // `change` works on the copied list, so whatever it altered before returning false is thrown
    // away with the copy. The test for the end comes first because the iterator must not be
    // dereferenced there.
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
        if (!mapping.rememberZoom) {
            return false;
        }
        // The earlier zoom is replaced before the values are checked. If one of the new numbers is
        // not finite, setMappings drops the zoom and the entry is left with none.
        mapping.savedZoom = SavedCameraZoom{scale, panOffset.x, panOffset.y};
        return true;
    });
}

void SettingsStore::saveCrop(const QUuid& entryId, const CameraCrop& crop, double pixelWidth, double pixelHeight,
                             double originalWidth, double originalHeight)
{
    updateMapping(entryId, [&](WebhookMapping& mapping) {
        // The original size comes from the arguments; the one inside the passed crop is ignored.
        // It is what removeCrop needs to undo the crop.
        mapping.crop = CameraCrop{crop.x, crop.y, crop.width, crop.height, originalWidth, originalHeight};
        mapping.width = std::max(PopupSizeOverride::minimumValue, pixelWidth);
        mapping.height = std::max(PopupSizeOverride::minimumValue, pixelHeight);
        // A size override follows the crop only when it has both sides; otherwise it stays as it
        // is. The raised sizes are used, so a crop of 30 by 200 pixels gives an override of 40 by
        // 200.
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
        // Copied because the original size is still needed for the override after the optional has
        // been reset.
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
    // Added at the end, so lookups that take the first match, such as mappingForWebhook, still
    // prefer the older entries.
    mappings.append(mapping);
    setMappings(std::move(mappings));
}

void SettingsStore::removeMapping(const QUuid& entryId)
{
    QList<WebhookMapping> mappings = m_mappings;
    // Removes each entry with this id, where updateMapping changes just the first. For an unknown
    // id the list stays equal and publish writes nothing.
    mappings.removeIf([&](const WebhookMapping& mapping) { return mapping.entryId == entryId; });
    setMappings(std::move(mappings));
    // Read after the list was published, so changes a receiver of mappingsChanged made to the
    // mutes are kept. Outside an edit scope the entry and its mute are two separate writes, the
    // entry first.
    MuteSchedule schedule = m_muteSchedule;
    schedule.clear(UuidText::format(entryId));
    setMuteSchedule(schedule);
}
