#pragma once

#include "Models/CameraCrop.h"
#include "Models/ConfigImportDocument.h"
#include "Models/ConfigTransferError.h"
#include "Models/PersistedSettings.h"
#include "Models/PopupPosition.h"
#include "Models/ScreenTarget.h"
#include "Models/WebhookMapping.h"
#include "Services/Settings/SecretTokenSync.h"
#include "Services/Settings/SettingsValues.h"

#include "AppCore/AppearanceMode.h"
#include "AppCore/Date.h"
#include "AppCore/MuteDuration.h"
#include "AppCore/MuteSchedule.h"
#include "AppCore/Point.h"
#include "AppCore/PopupLayoutMode.h"
#include "AppCore/SettingsExtensions.h"
#include "AppCore/SettingsExtensionsV3.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class LoginItemService;
class SecretStore;
class UserDefaults;

// Every user setting of the application. Loads once, when made, from the
// base record and the two side records in the user defaults (moving a
// damaged base record aside and bringing older records up to date), and
// writes all three records again after every assignment. Secret tokens of
// buttons and event rules live in the secret store, never in a record.
//
// Each published setting has a getter, a setter and a change signal that
// carries the new value; the signal comes after the value is stored and
// written, and only when the value really changed. Changes made inside an
// `EditScope` are written once and announced once, with their final
// values, when the scope ends. Main thread only.
//
// Long because it publishes some twenty settings, each with a getter, a
// setter and a change signal, over one set of fields that every assignment
// writes into the same three records and that one `EditScope` covers. Its
// other mechanisms are files or classes of their own: loading and bringing
// records up to date (SettingsLoader), what the secrets give once they can
// be read (SettingsStoreLoading.cpp), writing the records
// (SettingsStorePersistence.cpp), the configuration's export and import
// (ConfigExport, ConfigImport, SettingsStoreTransfer.cpp) and the secret
// tokens (SecretTokenSync).
class SettingsStore : public QObject {
    Q_OBJECT

public:
    // What the store works with; all must outlive it.
    struct Environment {
        UserDefaults& defaults;
        SecretStore& secrets;
        LoginItemService& loginItem;
        std::function<Date()> clock;
    };

    inline static const QString storageKey = QStringLiteral("nevrel.settings");
    inline static const QString corruptedBackupKey = QStringLiteral("nevrel.settings.corrupted-backup");
    inline static const QString extensionsKey = QStringLiteral("settingsExtensionsV2");
    inline static const QString extensionsV3Key = QStringLiteral("settingsExtensionsV3");
    inline static const QString chipDefaultOnKey = QStringLiteral("chipOnByDefault-2.1.0");
    inline static const QString lineTriggersKey = QStringLiteral("lineTriggers-2.3.0");
    // Button and rule id -> the address each had before an import that ran
    // while the secrets could not be read; for tokens an older version
    // stored without their address. Gone once a load could read them.
    inline static const QString addressesBeforeImportKey = QStringLiteral("nevrel.tokenAddressesBeforeImport");
    // The console (canonical address) an import moved away from, the empty
    // text when it is not known: the API key, whose removal the keychain
    // may not have taken then, goes once the secrets can be read, unless
    // it was entered for the console set now. Gone then.
    inline static const QString apiKeyConsoleBeforeImportKey = QStringLiteral("nevrel.apiKeyConsoleBeforeImport");
    // Damaged base records kept besides the first backup, newest first.
    static constexpr int maxLaterBackups = 3;

    static constexpr double defaultEdgeMargin = SettingsValues::defaultEdgeMargin;
    static constexpr double defaultAutoCloseTimeout = SettingsValues::defaultAutoCloseTimeout;
    static constexpr double defaultMiniatureVolume = SettingsValues::defaultMiniatureVolume;

    // Loads (see the class comment); the constructor is where migrations run.
    explicit SettingsStore(Environment environment, QObject* parent = nullptr);
    ~SettingsStore() override;

    // Groups changes (an import, a wizard, a settings window): while a
    // scope lives, setters only store their values. When the outermost
    // scope ends, the records are written once, then every setting that
    // differs from its value when the scope began announces its final value
    // once, in the order the settings were first changed.
    class EditScope {
    public:
        explicit EditScope(SettingsStore& store);
        ~EditScope();
        EditScope(const EditScope&) = delete;
        EditScope& operator=(const EditScope&) = delete;

    private:
        SettingsStore& m_store;
    };

    // --- Published settings ---
    const QString& installationId() const { return m_installationId; }
    void setInstallationId(const QString& id);
    const QList<WebhookMapping>& mappings() const { return m_mappings; }
    // Sizes below 40 points are raised to 40; a zoom or crop that is not
    // finite is dropped.
    void setMappings(QList<WebhookMapping> mappings);
    const QString& protectHost() const { return m_protectHost; }
    // Pointing at another console (another canonical address) drops the
    // pinned certificate and the console's name.
    void setProtectHost(const QString& host);
    const std::optional<QString>& protectCertificateFingerprint() const { return m_protectCertificateFingerprint; }
    void setProtectCertificateFingerprint(const std::optional<QString>& fingerprint);
    const std::optional<QString>& protectConsoleName() const { return m_protectConsoleName; }
    void setProtectConsoleName(const std::optional<QString>& name);
    PopupPosition defaultPosition() const { return m_defaultPosition; }
    void setDefaultPosition(PopupPosition position);
    double edgeMargin() const { return m_edgeMargin; }
    // A value that is not finite becomes the default.
    void setEdgeMargin(double points);
    double autoCloseTimeout() const { return m_autoCloseTimeout; }
    // A value that is not finite becomes the default.
    void setAutoCloseTimeout(double seconds);
    ScreenTarget screenTarget() const { return m_screenTarget; }
    void setScreenTarget(ScreenTarget target);
    bool showAllActiveCameras() const { return m_showAllActiveCameras; }
    void setShowAllActiveCameras(bool on);
    bool launchAtLogin() const { return m_launchAtLogin; }
    // Also registers or removes the login item, the only code that writes
    // it; false (and a log line) when the desktop refused.
    bool setLaunchAtLogin(bool on);
    bool autoUpdate() const { return m_autoUpdate; }
    void setAutoUpdate(bool on);
    bool disableDuringDND() const { return m_disableDuringDND; }
    void setDisableDuringDND(bool on);
    const MuteSchedule& muteSchedule() const { return m_muteSchedule; }
    // Dates that are not finite are dropped.
    void setMuteSchedule(const MuteSchedule& schedule);
    const MuteDuration& muteShort() const { return m_muteShort; }
    void setMuteShort(const MuteDuration& duration);
    const MuteDuration& muteLong() const { return m_muteLong; }
    void setMuteLong(const MuteDuration& duration);
    AppearanceMode appearance() const { return m_appearance; }
    void setAppearance(AppearanceMode mode);
    PopupLayoutMode popupLayoutMode() const { return m_popupLayoutMode; }
    void setPopupLayoutMode(PopupLayoutMode mode);
    double miniatureVolume() const { return m_miniatureVolume; }
    // Clamped to 0...100; a value that is not finite becomes 50.
    void setMiniatureVolume(double volume);

    // --- Console API key (kept in the secret store only) ---
    // The key is kept with the console it was entered for (its canonical
    // address) and only ever used for that console.
    // Empty when there is none, when it belongs to another console than the
    // one set now, or when the secrets cannot be read.
    QString protectAPIKey() const;
    // Stores a key for the console set now, or removes it for the empty
    // text. False (and a log line) when the key could not be stored.
    bool setProtectAPIKey(const QString& key);
    // Stores a key for the console at `host` (the wizard stores the key
    // before the address), or removes it for the empty text, and answers
    // later, while `context` exists, whether the keychain holds it now. A
    // refused key leaves the one stored before; the change signal follows
    // the answer.
    void storeProtectAPIKey(const QString& key, const QString& host, QObject* context,
                            std::function<void(bool stored)> done);
    // An address (blanks around it ignored) and a stored key for it.
    bool isProtectConfigured() const;
    // An address is set, but the secrets that may hold its key cannot be
    // read (a locked keyring): the console is set up, its key locked away.
    bool isProtectKeyLocked() const;
    // The console's key is locked away because no keyring service runs on
    // the desktop, not because the keyring is locked.
    bool isKeyringServiceMissing() const;
    // An import moved away from the console the stored API key was entered
    // for: the key is removed (or, back at that console, kept) once the
    // secrets can be read, at the latest at the next start that reads them.
    // A removal the keychain has not taken yet is therefore not lost.
    bool apiKeyRemovalFollows() const;
    // The secrets can be read now that could not be read for a while (a
    // keyring locked at the start and unlocked later): fills in the tokens
    // still empty, ties what an older version stored to its address, moves
    // the relay's token and finishes what an import made meanwhile could
    // not; then announces the key. Tokens entered meanwhile are kept and
    // written. Nothing happens while the secrets still cannot be read.
    void secretsUnlocked();

    // --- Button and rule tokens in the keychain ---
    // Whether the keychain refused the current token of the button or rule
    // with this id. Stays so while a later try is on its way and ends when
    // one succeeds or the token changes to one that is stored; the token
    // stays in memory meanwhile.
    bool tokenRefused(const QUuid& id) const { return m_refusedTokens.contains(id); }
    // Looks again at what the keychain holds.
    void refreshTokenRefusals();
    // The keychain answered a write: looks again at the refusals and tells
    // `secretWritesAnswered`. The keychain store calls it.
    void keychainAnswered();

    // --- Queries ---
    QList<WebhookMapping> mappingsForProtectCamera(const QString& cameraId) const;
    std::optional<WebhookMapping> mappingForEntry(const QUuid& entryId) const;
    // The first entry with relay webhooks on and exactly this webhook id.
    std::optional<WebhookMapping> mappingForWebhook(const QString& webhookId) const;

    // --- Operations ---
    // Drops expired mutes and those of entries that are gone; writes only
    // when something was dropped.
    void pruneMutes();
    // Brings the login item in line with the setting and adopts what the
    // desktop then reports.
    void reconcileLaunchAtLogin();
    void mute(const QUuid& entryId, const MuteDuration& duration);
    void muteAll(const MuteDuration& duration);
    // Entry operations do nothing for an unknown id.
    void setSoundEnabled(bool enabled, const QUuid& entryId);
    void saveZoom(const QUuid& entryId, double scale, Point panOffset);
    void saveCrop(const QUuid& entryId, const CameraCrop& crop, double pixelWidth, double pixelHeight,
                  double originalWidth, double originalHeight);
    void removeCrop(const QUuid& entryId);
    void addMapping();
    void removeMapping(const QUuid& entryId);

    // --- Configuration transfer ---
    // The configuration as a JSON document (schema version 1): the base
    // record with button tokens and each entry's stream quality, without the
    // pinned certificate, the mutes and the API key. Nothing, with a
    // description, when a value cannot be encoded.
    std::optional<QByteArray> exportedConfigurationData(QString* errorDescription = nullptr) const;
    // Takes a document made by the export; on an error nothing has changed.
    // An event rule gets its stored token back only when its webhook still
    // goes to the address the token was stored with; `rulesNeedingToken`
    // then names the others ("<camera> – <trigger>").
    std::optional<ConfigTransferError> importConfiguration(const QByteArray& data,
                                                           QStringList* rulesNeedingToken = nullptr);

    // The form in which two console addresses are compared.
    static QString canonicalHostForm(const QString& host);
    // 32 lower-case hexadecimal digits.
    static QString newInstallationId();

signals:
    void installationIdChanged(const QString& id);
    void mappingsChanged(const QList<WebhookMapping>& mappings);
    void protectHostChanged(const QString& host);
    void protectCertificateFingerprintChanged(const std::optional<QString>& fingerprint);
    void protectConsoleNameChanged(const std::optional<QString>& name);
    void defaultPositionChanged(PopupPosition position);
    void edgeMarginChanged(double points);
    void autoCloseTimeoutChanged(double seconds);
    void screenTargetChanged(ScreenTarget target);
    void showAllActiveCamerasChanged(bool on);
    void launchAtLoginChanged(bool on);
    void autoUpdateChanged(bool on);
    void disableDuringDNDChanged(bool on);
    void muteScheduleChanged(const MuteSchedule& schedule);
    void muteShortChanged(const MuteDuration& duration);
    void muteLongChanged(const MuteDuration& duration);
    void appearanceChanged(AppearanceMode mode);
    void popupLayoutModeChanged(PopupLayoutMode mode);
    void miniatureVolumeChanged(double volume);
    // The API key was stored or removed (the key itself is never sent).
    void protectAPIKeyChanged();
    // `tokenRefused` changed for some button or rule.
    void tokenRefusalsChanged();
    // The keychain answered a write of secrets: what it holds may have
    // changed.
    void secretWritesAnswered();

private:
    // Takes what SettingsLoader finds in the stored records.
    void load();
    // Every published setting from `values`, without writing or announcing.
    void adopt(const SettingsValues& values);
    // The damaged records (and their side records) kept aside.
    QList<QByteArray> keptAsideRecords() const;
    // Whether the secret store could be read (its answers are not guesses).
    bool secretsReadable() const;
    // The record under `addressesBeforeImportKey`; empty when there is none.
    QHash<QUuid, QString> addressesBeforeImport() const;
    // Adds the addresses the buttons and rules have now to that record,
    // keeping those already in it.
    void rememberAddressesBeforeImport();
    // Fills the empty button and rule tokens from the secret store, tying
    // tokens an older version stored without their address, and removes the
    // secrets of buttons and rules that are gone; done once the secrets can
    // be read.
    void fillTokensAfterUnlock();
    // The API key of an older version gets the console it was entered for:
    // the one an import made while the secrets could not be read moved
    // away from, else the one set now, when its certificate was confirmed.
    // When such an import ran (`importedWhileUnreadable`) but noted no
    // console, or the console set now was never confirmed (an older
    // version's import leaves none confirmed, and the oldest noted nothing
    // at all), it gets none and goes: it is asked for again rather than
    // sent to a console it may not be for. A key an import could not
    // remove goes now.
    void tieAPIKeyToItsConsole(bool importedWhileUnreadable);
    // The relay's webhook token leaves the user defaults once the keychain
    // holds it.
    void moveRelayWebhookToken();
    static void logWithheld(qsizetype withheld);

    // Stores a published setting, writes all records and announces it.
    template <typename T, typename Value, typename Signal>
    void publish(T& field, Value&& value, Signal changed);

    // A setting changed inside an edit scope, waiting for the scope's end.
    struct PendingChange {
        const void* field;
        // Whether the value differs from the one before the scope.
        std::function<bool()> differs;
        std::function<void()> announce;
    };
    void beginEdit();
    void endEdit();

    void persist();
    void storeRecord(const QString& key, const std::optional<QByteArray>& bytes);
    PersistedSettings currentPersistedSettings() const;
    SettingsExtensions currentExtensions() const;
    SettingsExtensionsV3 currentExtensionsV3() const;

    // Assigns what an import takes from the document, in one edit scope.
    void apply(const ConfigImportDocument& document, QStringList* rulesNeedingToken);
    // Clamped to 0...100; not finite: the default.
    static double cleanedVolume(double volume);
    // Runs `change` on a copy of the first entry with the id and assigns the
    // list; false (and nothing written) when there is none or `change`
    // returns false.
    bool updateMapping(const QUuid& entryId, const std::function<bool(WebhookMapping&)>& change);
    QSet<QString> entryKeys() const;

    Environment m_env;
    SecretTokenSync m_tokens;
    QSet<QUuid> m_refusedTokens;
    int m_editDepth = 0;
    bool m_editChanged = false;
    std::vector<PendingChange> m_pendingChanges;
    // The bytes last read from or written to each record's key, so that a
    // write that would store the same bytes again is left out.
    QHash<QString, QByteArray> m_stored;

    QString m_installationId;
    QList<WebhookMapping> m_mappings;
    QString m_protectHost;
    std::optional<QString> m_protectCertificateFingerprint;
    std::optional<QString> m_protectConsoleName;
    PopupPosition m_defaultPosition = PopupPosition::right;
    double m_edgeMargin = defaultEdgeMargin;
    double m_autoCloseTimeout = defaultAutoCloseTimeout;
    ScreenTarget m_screenTarget = ScreenTarget::main;
    bool m_showAllActiveCameras = false;
    bool m_launchAtLogin = false;
    bool m_autoUpdate = true;
    bool m_disableDuringDND = false;
    MuteSchedule m_muteSchedule;
    MuteDuration m_muteShort = MuteDuration::defaultShort();
    MuteDuration m_muteLong = MuteDuration::defaultLong();
    AppearanceMode m_appearance = AppearanceMode::system;
    PopupLayoutMode m_popupLayoutMode = PopupLayoutMode::miniature;
    double m_miniatureVolume = defaultMiniatureVolume;
};
