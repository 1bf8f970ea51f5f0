#pragma once

#include "Models/ConnectionStatus.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ConnectionStatusFeed;
class ConsoleAccess;
class LoginItemService;
class SecretClipboard;
class SecretStore;
class SettingsStore;
class UserDefaults;

// Everything the general settings page decides, without widgets: the
// console card (address, status dot, key, the trust flow for a changed
// certificate), the preference hints, the relay webhook details, the new
// installation id and the configuration transfer. The page shows what this
// says and forwards clicks; `changed()` tells it to show again.
//
// Local state (open alerts, probe state, "Kopiert" flags) lives here and
// is lost when the page is rebuilt. Main thread only.
//
// Long because the page has many small controls, each a few short
// methods; the services behind them do the work.
class GeneralTabModel : public QObject {
    Q_OBJECT
public:
    enum class Dot { toggleOff, orange, red, green };
    enum class WizardStep { welcome, console, key };
    enum class TransferKind { exportFile, importFile };

    struct TransferError {
        TransferKind kind;
        QString text;
        // "Export fehlgeschlagen" or "Import fehlgeschlagen".
        QString title() const;
        bool operator==(const TransferError&) const = default;
    };
    // What a transfer that went through wants the user to know.
    struct TransferNotice {
        QString title;
        QString text;
        bool operator==(const TransferNotice&) const = default;
    };

    // What the page asks of the rest of the application.
    struct Actions {
        std::function<void(WizardStep)> openWizard;
        std::function<void()> openHelp;
        std::function<void()> openFocusPermissionSettings;
        std::function<void()> openLoginItemSettings;
        // 0 a Focus is on, 1 none is on (or unknown), 2 the Focus state may
        // not be read. Asked only when the hint is decided.
        std::function<int()> focusState;
        // The relay connection must come back under a new installation id.
        std::function<void()> reconnectRelay;
        // Asks the keyring to unlock (its own prompt).
        std::function<void()> unlockKeyring;
    };

    struct Environment {
        SettingsStore& settings;
        // The relay's webhook bearer token.
        SecretStore& secrets;
        // The relay's webhook host.
        UserDefaults& defaults;
        LoginItemService& loginItem;
        ConsoleAccess& console;
        ConnectionStatusFeed& relay;
        ConnectionStatusFeed& events;
        SecretClipboard& clipboard;
        Actions actions;
    };

    inline static const QString certificateChangedText =
        QStringLiteral("Das Zertifikat der Konsole hat sich geändert. Bitte die Verbindung neu bestätigen.");
    inline static const QString loginItemWriteFailedText =
        QStringLiteral("Der Autostart-Eintrag konnte nicht geschrieben werden. Nevrel startet bei der Anmeldung "
                       "weiterhin nicht.");
    inline static const QString tunnelUnreachableText =
        QStringLiteral("Die Konsole ist über den Tunnel gerade nicht erreichbar.");
    inline static const QString unreadableFileText = QStringLiteral("Die Datei konnte nicht gelesen werden.");
    inline static const QString notRegularFileText =
        QStringLiteral("Die Datei ist keine gew\u00F6hnliche Datei und wird nicht gelesen.");
    inline static const QString tooLargeFileText =
        QStringLiteral("Die Datei ist zu gro\u00DF f\u00FCr eine Konfiguration (h\u00F6chstens 4 MiB).");
    // Far more than any export, and still quick to read.
    static constexpr qsizetype importLimit = 4 * 1024 * 1024;
    inline static const QString exportSuggestedName = QStringLiteral("nevrel-config.json");
    inline static const QString exportDialogTitle =
        QStringLiteral("Konfiguration exportieren \u2013 enth\u00E4lt Button-Tokens, privat aufbewahren");
    inline static const QString importDialogTitle = QStringLiteral("Konfiguration importieren");
    // The export's file carries the popup buttons' tokens in plain text.
    inline static const QString exportHoldsTokensText =
        QStringLiteral("Die Datei enth\u00E4lt die Tokens der Popup-Buttons im Klartext. Bewahre sie privat auf "
                       "und gib sie nicht weiter.");
    static constexpr std::chrono::milliseconds copiedFeedbackDuration{1500};
    inline static const QString importReplacesText =
        QStringLiteral("Die aktuelle Konfiguration wird vollst\u00E4ndig ersetzt \u2013 einschlie\u00DFlich der "
                       "eindeutigen ID und aller Kameras.");
    // %1: the console address the file names.
    inline static const QString importOtherConsoleText =
        QStringLiteral("Die Datei geh\u00F6rt zu einer anderen Konsole (\u201E%1\u201C). Der gespeicherte "
                       "API-Schl\u00FCssel und das best\u00E4tigte Zertifikat werden dabei entfernt; trage danach "
                       "unter \u201EAPI-Schl\u00FCssel\u201C mit \u201EErsetzen \u2026\u201C den Schl\u00FCssel "
                       "dieser Konsole ein.");
    // %1: the console address the file names; the keyring was locked.
    inline static const QString importLockedKeyText =
        QStringLiteral("Die Konfiguration geh\u00F6rt zu einer anderen Konsole (\u201E%1\u201C). Das "
                       "best\u00E4tigte Zertifikat wurde entfernt. Der bisherige API-Schl\u00FCssel liegt im "
                       "gesperrten Schl\u00FCsselbund; er wird nie an \u201E%1\u201C gesendet und entfernt, "
                       "sobald der Schl\u00FCsselbund entsperrt ist. Trage unter \u201EAPI-Schl\u00FCssel\u201C den "
                       "Schl\u00FCssel dieser Konsole ein.");
    inline static const QString importRemovedKeyText =
        QStringLiteral("Die Konfiguration geh\u00F6rt zu einer anderen Konsole (\u201E%1\u201C). Der bisherige "
                       "API-Schl\u00FCssel und das best\u00E4tigte Zertifikat wurden entfernt; trage unter "
                       "\u201EAPI-Schl\u00FCssel\u201C mit \u201EErsetzen \u2026\u201C den Schl\u00FCssel dieser "
                       "Konsole ein.");

    explicit GeneralTabModel(Environment environment, QObject* parent = nullptr);

    // The store the page's switches and duration fields are bound to.
    SettingsStore& settings() const { return m_env.settings; }

    // --- The tables of the page, as pure functions ---
    static QString consoleTextFor(const QString& host, const std::optional<QString>& name);
    static Dot consoleDotFor(bool configured, const std::optional<QString>& lastError, ConnectionStatus events);
    static bool trustRowVisibleFor(const std::optional<QString>& lastError, bool routeSettled);
    static QString relayStatusText(ConnectionStatus status);
    static Dot relayDotFor(ConnectionStatus status);
    // Dots and the last four characters; dots only for a short secret.
    static QString masked(const QString& secret);

    // --- Console card ---
    QString consoleText() const;
    Dot consoleDot() const;
    // "Einrichten …" without a console address, else "Ändern …".
    QString setupButtonTitle() const;
    void openConsoleSetup();
    // "im Schlüsselbund", "nicht hinterlegt", or "Schlüsselbund gesperrt"
    // while the key of the console lies in a locked keyring ("Kein
    // Schlüsselbund-Dienst" while no keyring service runs).
    QString apiKeyText() const;
    bool canReplaceKey() const;
    void replaceKey();
    // While the keyring is locked, the key row's button unlocks it
    // ("Entsperren …") instead of replacing the key ("Ersetzen …"). With no
    // keyring service there is nothing to unlock, and the button ("Ersetzen
    // …") is off: a new key could not be kept either.
    bool offersUnlock() const;
    QString keyButtonTitle() const;
    // "Ersetzen …" or "Entsperren …", as the button says.
    void pressKeyButton();
    std::optional<QString> lastError() const;
    bool showsTrustRow() const;
    bool isProbing() const { return m_probing; }
    // "Prüfe …" while probing, else "Neuem Zertifikat vertrauen".
    QString trustButtonTitle() const;
    const std::optional<QString>& trustProbeError() const { return m_trustProbeError; }
    void probeNewCertificate();
    const std::optional<QString>& pendingFingerprint() const { return m_pendingFingerprint; }
    QString certificateAlertMessage() const;
    void trustPendingCertificate();
    void dismissPendingCertificate();

    // --- Preferences ---
    // Run when the page is shown; the setting hooks run by themselves.
    void refreshHints();
    bool showsFocusHint() const;
    bool showsLoginItemHint() const;
    void openFocusPermissionSettings();
    // Writes the autostart entry afresh; when that fails, the entry stays
    // as it was and `loginItemError` says so until a later try succeeds.
    void openLoginItemSettings();
    const std::optional<QString>& loginItemError() const { return m_loginItemError; }

    // --- Advanced ---
    bool advancedExpanded() const { return m_advancedExpanded; }
    void setAdvancedExpanded(bool expanded);
    bool showsRelaySection() const;
    QString relayText() const;
    Dot relayDot() const;
    QString installationId() const;
    // The webhook address for the placeholder slug; none without a
    // webhook host.
    std::optional<QString> webhookAddress() const;
    std::optional<QString> bearerToken() const;
    bool bearerRevealed() const { return m_bearerRevealed; }
    void setBearerRevealed(bool revealed);
    // The token as the page shows it: masked unless revealed; empty when
    // none is stored.
    QString shownBearerToken() const;
    void copyWebhookAddress();
    void copyBearerToken();
    bool copiedWebhookAddress() const { return m_copiedWebhook; }
    bool copiedBearerToken() const { return m_copiedBearer; }
    void setCopiedFeedbackDuration(std::chrono::milliseconds duration) { m_copiedDuration = duration; }
    void openHelp();

    bool showsRegenerateConfirm() const { return m_regenerateConfirm; }
    void requestNewInstallationId();
    void confirmNewInstallationId();
    void dismissRegenerateConfirm();

    // --- Configuration transfer ---
    void exportConfiguration(const QString& path);
    void readConfigurationToImport(const QString& path);
    bool hasPendingImport() const { return m_pendingImport.has_value(); }
    // The confirmation's message; it names what the import takes away.
    QString pendingImportMessage() const;
    void confirmImport();
    void dismissPendingImport();
    const std::optional<TransferError>& transferError() const { return m_transferError; }
    void dismissTransferError();
    const std::optional<TransferNotice>& transferNotice() const { return m_transferNotice; }
    void dismissTransferNotice();

signals:
    void changed();

private:
    // The console address named by `data` when it is another console than
    // the one whose API key is stored: the import removes that key.
    std::optional<QString> otherConsoleIn(const QByteArray& data) const;

    // What an import that went through tells, once the keychain answered
    // the removal of the other console's key: "entfernt" only when the
    // keychain took it.
    struct ImportNotes {
        std::optional<QString> otherConsole;
        bool keyLocked = false;
        QStringList rulesNeedingToken;
    };
    void showImportNotes();

    void refreshFocusHint();
    void refreshLoginItemHint();
    void finishProbe(const std::optional<QString>& fingerprint, const QString& error);
    // Copies `text`, when there is one, and sets `copied` for a moment.
    void copyWithFeedback(const std::optional<QString>& text, bool secret, bool& copied);

    Environment m_env;
    bool m_advancedExpanded = false;
    bool m_focusReadable = true;
    bool m_loginItemNeedsApproval = false;
    std::optional<QString> m_loginItemError;
    std::optional<QByteArray> m_pendingImport;
    std::optional<TransferError> m_transferError;
    std::optional<TransferNotice> m_transferNotice;
    std::optional<ImportNotes> m_importNotes;
    bool m_probing = false;
    std::optional<QString> m_trustProbeError;
    std::optional<QString> m_pendingFingerprint;
    bool m_regenerateConfirm = false;
    bool m_bearerRevealed = false;
    // "Kopiert" on a copy button; each copy's own timer clears it, so after
    // two quick copies the first timer ends it.
    bool m_copiedWebhook = false;
    bool m_copiedBearer = false;
    std::chrono::milliseconds m_copiedDuration = copiedFeedbackDuration;
};
