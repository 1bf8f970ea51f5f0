// Writing the records after changes, and the edit scopes that hold the
#include "Services/Settings/SettingsLog.h"
// writes and the change signals back until a group of changes is complete.
#include "Services/Settings/SettingsStore.h"

#include "Models/SettingsSideRecords.h"
#include "Platform/UserDefaults.h"

#include "AppCore/SettingsMerge.h"

#include <QLoggingCategory>

// Scopes nest by a counter, so an inner one opened during an import or unlock adds to the outer
// group instead of writing on its own.
SettingsStore::EditScope::EditScope(SettingsStore& store)
    : m_store(store)
{
    m_store.beginEdit();
}

SettingsStore::EditScope::~EditScope()
{
    // Done in the destructor, so leaving the block early still closes the edit. The writes and
    // signals of the outermost scope therefore run here, while the store must still be alive.
    m_store.endEdit();
}

void SettingsStore::beginEdit()
{
    ++m_editDepth;
}

void SettingsStore::endEdit()
{
    // With two scopes open, the inner end takes the depth from 2 to 1 and returns; the outer one
    // takes it to 0 and goes on.
    if (--m_editDepth > 0) {
        return;
    }
    // Slots may change settings again; they start afresh.
    const std::vector<PendingChange> changes = std::exchange(m_pendingChanges, {});
    // The flag is cleared before the write, and the write comes before the signals, so slots run
    // after the records have been handed over.
    if (std::exchange(m_editChanged, false)) {
        persist();
    }
    for (const PendingChange& change : changes) {
        if (change.differs()) {
            change.announce();
        }
    }
}

// Tokens are synced before the records are encoded, and the refusals are read last so that they
// reflect the writes just asked for. Each record is stored separately: one that fails does not
// hold back the others.
void SettingsStore::persist()
{
    m_tokens.syncRuleTokens(m_mappings);
    // Refused button tokens simply stay in memory.
    m_tokens.syncActionTokens(m_mappings);
    storeRecord(storageKey, currentPersistedSettings().encoded());
    storeRecord(extensionsKey, currentExtensions().encoded());
    storeRecord(extensionsV3Key, currentExtensionsV3().encoded());
    refreshTokenRefusals();
}

void SettingsStore::keychainAnswered()
{
    refreshTokenRefusals();
    emit secretWritesAnswered();
}

void SettingsStore::refreshTokenRefusals()
{
    // Built anew each time, so an id that no longer has a state drops out. A first try that is
    // pending is not added; a refused token being tried again stays until its state is neither
    // refused nor pending.
    QSet<QUuid> refused;
    const QHash<QUuid, SecretStore::WriteState> states = m_tokens.writeStates(m_mappings);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        // A refusal shown stays while the next try is on its way.
        if (it.value() == SecretStore::WriteState::refused ||
            (it.value() == SecretStore::WriteState::pending && m_refusedTokens.contains(it.key()))) {
            refused.insert(it.key());
        }
    }
    if (refused != m_refusedTokens) {
        // Replaced before the signal, so slots see the new set.
        m_refusedTokens = std::move(refused);
        emit tokenRefusalsChanged();
    }
}

void SettingsStore::storeRecord(const QString& key, const std::optional<QByteArray>& bytes)
{
    if (!bytes) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("SettingsStore: could not encode the record \"%1\"; the stored one is kept").arg(key);
        return;
    }
    // Compares with the bytes last loaded or written, which spares a write when nothing changed.
    if (const auto stored = m_stored.constFind(key); stored != m_stored.constEnd() && *stored == *bytes) {
        return;
    }
    if (!m_env.defaults.setData(key, *bytes)) {
        qCWarning(lcSettings).noquote() << QStringLiteral("SettingsStore: could not write the record \"%1\"").arg(key);
        return;
    }
    // Noted only after a successful write; after a failure the next persist tries again, even with
    // the same bytes.
    m_stored.insert(key, *bytes);
}

// Also the source of the exported configuration, so a change here affects both the stored record
// and the export.
PersistedSettings SettingsStore::currentPersistedSettings() const
{
    PersistedSettings s;
    s.installationId = m_installationId;
    s.mappings = m_mappings;
    // Only the copy gets the legacy sizes; m_mappings keeps its own.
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

SettingsExtensions SettingsStore::currentExtensions() const
{
    // Starts from what the mappings yield, then adds store-wide values that the base record
    // carries too.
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
