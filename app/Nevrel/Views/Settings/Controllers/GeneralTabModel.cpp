/*
 * Supplies the general settings page with its texts, status dots and enabled states, and carries
 * out its actions. Most answers are computed from the settings store, the console access and the
 * two status feeds at the moment they are asked for, and changed() tells the page to ask again.
 * Actions that need an answer first, such as trusting a certificate, importing a file or renewing
 * the installation id, park their data in a member until the matching confirm or dismiss call.
 * Results that arrive later, from the certificate probe or the keychain, end in the same members
 * and signal.
 */
#include "Views/Settings/Controllers/GeneralTabModel.h"

#include "Models/ConfigImportDocument.h"
#include "Platform/BoundedFileRead.h"
#include "Platform/LoginItemService.h"
#include "Platform/UserDefaults.h"
#include "Services/Console/FingerprintText.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Secrets/SecretStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/ConfigExportFile.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/StatusSummary.h"
#include "Views/Settings/Controllers/ConnectionStatusFeed.h"
#include "Views/Settings/Controllers/ConsoleAccess.h"
#include "Views/Settings/Controllers/SecretClipboard.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

QString GeneralTabModel::TransferError::title() const
{
    return kind == TransferKind::exportFile ? QStringLiteral("Export fehlgeschlagen")
                                            : QStringLiteral("Import fehlgeschlagen");
}

// Subscribes to the sources the page reads. The parameter has been moved from by the time the body
// runs, so the connections go through m_env.
GeneralTabModel::GeneralTabModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    SettingsStore& settings = m_env.settings;
    const auto notify = [this] { emit changed(); };
    connect(&settings, &SettingsStore::protectHostChanged, this, notify);
    connect(&settings, &SettingsStore::protectConsoleNameChanged, this, notify);
    connect(&settings, &SettingsStore::protectCertificateFingerprintChanged, this, notify);
    connect(&settings, &SettingsStore::protectAPIKeyChanged, this, notify);
    // An import may have to wait for the keychain before it can report what happened to the API
    // key; this signal gives showImportNotes() another try.
    connect(&settings, &SettingsStore::secretWritesAnswered, this, &GeneralTabModel::showImportNotes);
    connect(&settings, &SettingsStore::installationIdChanged, this, notify);
    connect(&settings, &SettingsStore::mappingsChanged, this, notify);
    connect(&settings, &SettingsStore::autoUpdateChanged, this, notify);
    connect(&settings, &SettingsStore::muteShortChanged, this, notify);
    connect(&settings, &SettingsStore::muteLongChanged, this, notify);
    // The focus hint is cached, so it has to be recomputed before changed() makes the page read
    // it. The login item hint below follows the same order.
    connect(&settings, &SettingsStore::disableDuringDNDChanged, this, [this] {
        refreshFocusHint();
        emit changed();
    });
    connect(&settings, &SettingsStore::launchAtLoginChanged, this, [this] {
        refreshLoginItemHint();
        emit changed();
    });
    connect(&m_env.console, &ConsoleAccess::changed, this, notify);
    connect(&m_env.relay, &ConnectionStatusFeed::statusChanged, this, notify);
    connect(&m_env.events, &ConnectionStatusFeed::statusChanged, this, notify);
}

// ------------------------------------------------------------------ tables

QString GeneralTabModel::consoleTextFor(const QString& host, const std::optional<QString>& name)
{
    if (host.isEmpty()) {
        return QStringLiteral("nicht eingerichtet");
    }
    if (name && !name->isEmpty()) {
        return *name + QStringLiteral(" · ") + host;
    }
    return host;
}

// The first match wins: an unconfigured console shows as off even with an error, and an error
// turns the dot orange even while the event stream is connected.
GeneralTabModel::Dot GeneralTabModel::consoleDotFor(bool configured, const std::optional<QString>& lastError,
                                                    ConnectionStatus events)
{
    if (!configured) {
        return Dot::toggleOff;
    }
    if (lastError) {
        return Dot::orange;
    }
    // The event stream's state, in the colours of the relay's.
    return relayDotFor(events);
}

// The row depends on the error text being exactly certificateChangedText, so rewording the error
// at its source alone would hide the row. It also waits until the route is settled.
bool GeneralTabModel::trustRowVisibleFor(const std::optional<QString>& lastError, bool routeSettled)
{
    return lastError && *lastError == certificateChangedText && routeSettled;
}

QString GeneralTabModel::relayStatusText(ConnectionStatus status)
{
    // The status item's word, and here also what to do about it.
    if (status == ConnectionStatus::outdated) {
        return StatusSummary::relayLabel(status) + QStringLiteral(". Bitte aktualisiere die App.");
    }
    return StatusSummary::relayLabel(status);
}

GeneralTabModel::Dot GeneralTabModel::relayDotFor(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::connecting:
        return Dot::orange;
    case ConnectionStatus::connected:
        return Dot::green;
    case ConnectionStatus::disconnected:
    case ConnectionStatus::outdated:
        return Dot::red;
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new status is added but not handled.
    return Dot::red;
}

// The number of dots is fixed, so the result does not tell the secret's length. A secret of 12
// characters gives eight dots and its last 4 characters; one of 11 gives the dots alone.
QString GeneralTabModel::masked(const QString& secret)
{
    static constexpr int shownTail = 4;
    static constexpr int dots = 8;
    const QString hidden(dots, QChar(0x2022));
    // A short secret would give too much away by its tail.
    if (secret.size() < 3 * shownTail) {
        return hidden;
    }
    return hidden + secret.right(shownTail);
}

// ------------------------------------------------------------ console card

QString GeneralTabModel::consoleText() const
{
    return consoleTextFor(m_env.settings.protectHost(), m_env.settings.protectConsoleName());
}

GeneralTabModel::Dot GeneralTabModel::consoleDot() const
{
    return consoleDotFor(m_env.settings.isProtectConfigured(), m_env.console.lastError(), m_env.events.status());
}

QString GeneralTabModel::setupButtonTitle() const
{
    return m_env.settings.protectHost().isEmpty() ? QStringLiteral("Einrichten …") : QStringLiteral("Ändern …");
}

void GeneralTabModel::openConsoleSetup()
{
    if (m_env.actions.openWizard) {
        m_env.actions.openWizard(m_env.settings.protectHost().isEmpty() ? WizardStep::welcome : WizardStep::console);
    }
}

// The keyring's own state is checked before the key: an empty key is reported as not stored only
// when the service exists and the key is not locked.
QString GeneralTabModel::apiKeyText() const
{
    if (m_env.settings.isKeyringServiceMissing()) {
        return QStringLiteral("Kein Schlüsselbund-Dienst");
    }
    if (m_env.settings.isProtectKeyLocked()) {
        return QStringLiteral("Schlüsselbund gesperrt");
    }
    return m_env.settings.protectAPIKey().isEmpty() ? QStringLiteral("nicht hinterlegt")
                                                    : QStringLiteral("im Schlüsselbund");
}

// A missing keyring service outranks a locked key, since there is then nothing to unlock. The
// button's title and its action both ask this method, so they cannot disagree.
bool GeneralTabModel::offersUnlock() const
{
    return m_env.settings.isProtectKeyLocked() && !m_env.settings.isKeyringServiceMissing();
}

QString GeneralTabModel::keyButtonTitle() const
{
    return offersUnlock() ? QStringLiteral("Entsperren …") : QStringLiteral("Ersetzen …");
}

void GeneralTabModel::pressKeyButton()
{
    if (!offersUnlock()) {
        replaceKey();
    } else if (m_env.actions.unlockKeyring) {
        m_env.actions.unlockKeyring();
    }
}

bool GeneralTabModel::canReplaceKey() const
{
    // Without a keyring service there is nowhere to keep a new key.
    return !m_env.settings.protectHost().isEmpty() && !m_env.settings.isKeyringServiceMissing();
}

// Checks the condition itself instead of relying on the button being disabled, so a call without a
// host or a keyring service does nothing.
void GeneralTabModel::replaceKey()
{
    if (canReplaceKey() && m_env.actions.openWizard) {
        m_env.actions.openWizard(WizardStep::key);
    }
}

std::optional<QString> GeneralTabModel::lastError() const
{
    return m_env.console.lastError();
}

bool GeneralTabModel::showsTrustRow() const
{
    return trustRowVisibleFor(m_env.console.lastError(), m_env.console.isRouteSettled());
}

QString GeneralTabModel::trustButtonTitle() const
{
    return m_probing ? QStringLiteral("Prüfe …") : QStringLiteral("Neuem Zertifikat vertrauen");
}

// Runs in steps: wait for the event loop, check the route, resolve the host, then probe it. Each
// outcome goes through finishProbe(), which ends the "Prüfe …" state; a new early exit must do the
// same or the button keeps that title.
void GeneralTabModel::probeNewCertificate()
{
    m_probing = true;
    m_trustProbeError.reset();
    emit changed();
    // The address of this moment is probed, whatever happens meanwhile.
    const QString host = m_env.settings.protectHost();
    // Deferring to the next turn of the event loop lets this call return first. Passing this as
    // context cancels the step if the model is destroyed before then.
    QTimer::singleShot(0, this, [this, host] {
        if (!m_env.console.isRouteSettled()) {
            finishProbe(std::nullopt, tunnelUnreachableText);
            return;
        }
        m_env.console.resolveAPIHost(host, this, [this](std::optional<QString> resolved) {
            if (!resolved) {
                finishProbe(std::nullopt, tunnelUnreachableText);
                return;
            }
            m_env.console.probeFingerprint(*resolved, this, [this](ConsoleAccess::ProbeResult result) {
                finishProbe(result.fingerprint, result.error);
            });
        });
    });
}

// Success is decided by the fingerprint alone; the error text is ignored when there is one. A
// fingerprint is merely parked here, and the store is not touched until trustPendingCertificate().
void GeneralTabModel::finishProbe(const std::optional<QString>& fingerprint, const QString& error)
{
    if (fingerprint) {
        m_pendingFingerprint = fingerprint;
    } else {
        m_trustProbeError = error;
    }
    m_probing = false;
    emit changed();
}

QString GeneralTabModel::certificateAlertMessage() const
{
    return QStringLiteral("Das Zertifikat deiner Konsole hat sich geändert. Bestätige nur, wenn du es selbst "
                          "geändert hast (z. B. nach einem Konsolen-Update). Neuer Fingerabdruck:\n\n") +
           FingerprintText::lines(m_pendingFingerprint.value_or(QString()));
}

void GeneralTabModel::trustPendingCertificate()
{
    if (!m_pendingFingerprint) {
        return;
    }
    // The value is copied out before the reset. Clearing the pending fingerprint first matters
    // because writing the setting can emit changed() at once, and the page must not find the
    // question still open.
    const QString fingerprint = *m_pendingFingerprint;
    m_pendingFingerprint.reset();
    // The new fingerprint has to be in the store before the reconnect, which would otherwise start
    // with the old one.
    m_env.settings.setProtectCertificateFingerprint(fingerprint);
    m_env.console.reconnect();
    emit changed();
}

void GeneralTabModel::dismissPendingCertificate()
{
    m_pendingFingerprint.reset();
    emit changed();
}

// ------------------------------------------------------------- preferences

void GeneralTabModel::refreshHints()
{
    refreshFocusHint();
    refreshLoginItemHint();
    emit changed();
}

// Readable is the default: with the setting off the focus state is not queried, and without a
// focusState action there is nothing to query. Only an answer of 2 marks it as unreadable.
void GeneralTabModel::refreshFocusHint()
{
    static constexpr int focusUnreadable = 2;
    m_focusReadable = !m_env.settings.disableDuringDND() || !m_env.actions.focusState ||
                      m_env.actions.focusState() != focusUnreadable;
}

void GeneralTabModel::refreshLoginItemHint()
{
    // The login item's status is queried only while launch at login is on, because the && stops
    // early.
    m_loginItemNeedsApproval =
        m_env.settings.launchAtLogin() && m_env.loginItem.status() == LoginItemStatus::requiresApproval;
}

bool GeneralTabModel::showsFocusHint() const
{
    // The setting is read again here, so switching it off hides the hint even if the cached value
    // is stale.
    return m_env.settings.disableDuringDND() && !m_focusReadable;
}

bool GeneralTabModel::showsLoginItemHint() const
{
    return m_loginItemNeedsApproval;
}

void GeneralTabModel::openFocusPermissionSettings()
{
    if (m_env.actions.openFocusPermissionSettings) {
        m_env.actions.openFocusPermissionSettings();
    }
}

void GeneralTabModel::openLoginItemSettings()
{
    // Where the environment supplies a settings page to open, that is the whole action; the
    // rewrite below is for environments without one.
    if (m_env.actions.openLoginItemSettings) {
        m_env.actions.openLoginItemSettings();
        return;
    }
    // The desktop switched the autostart entry off: the store writes it
    // afresh, which switches it on again.
    if (m_env.settings.setLaunchAtLogin(true)) {
        m_loginItemError.reset();
    } else {
        m_loginItemError = loginItemWriteFailedText;
    }
    // The write may have changed the login item's status, so the cached hint is recomputed before
    // the page is told.
    refreshLoginItemHint();
    emit changed();
}

// ---------------------------------------------------------------- advanced

void GeneralTabModel::setAdvancedExpanded(bool expanded)
{
    m_advancedExpanded = expanded;
    emit changed();
}

// Needs both the expanded area and at least one mapping with the webhook trigger enabled; with no
// mappings the section stays hidden.
bool GeneralTabModel::showsRelaySection() const
{
    if (!m_advancedExpanded) {
        return false;
    }
    for (const WebhookMapping& mapping : m_env.settings.mappings()) {
        if (mapping.webhookTriggerEnabled) {
            return true;
        }
    }
    return false;
}

QString GeneralTabModel::relayText() const
{
    // Without a relay configuration the feed's status says nothing useful, so it is not consulted;
    // relayDot() makes the same check to keep text and dot in step.
    if (!AppConfig::relayConfigured(m_env.defaults)) {
        return AppConfig::relayNotConfiguredText;
    }
    return relayStatusText(m_env.relay.status());
}

GeneralTabModel::Dot GeneralTabModel::relayDot() const
{
    if (!AppConfig::relayConfigured(m_env.defaults)) {
        return Dot::toggleOff;
    }
    return relayDotFor(m_env.relay.status());
}

QString GeneralTabModel::installationId() const
{
    return m_env.settings.installationId();
}

std::optional<QString> GeneralTabModel::webhookAddress() const
{
    return AppConfig::webhookURL(m_env.settings.installationId(), AppConfig::webhookSlugPlaceholder.toString(),
                                 AppConfig::webhookHost(m_env.defaults));
}

// An empty string in the keychain counts as no token and falls through to the configuration. The
// result is therefore either a non-empty token or nullopt.
std::optional<QString> GeneralTabModel::bearerToken() const
{
    const auto token = m_env.secrets.string(AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount);
    if (token && !token->isEmpty()) {
        return token;
    }
    // Not in the keychain (it refused the token): straight from the relay
    // configuration.
    const QString configured = AppConfig::configuredWebhookToken(m_env.defaults);
    if (configured.isEmpty()) {
        return std::nullopt;
    }
    return configured;
}

void GeneralTabModel::setBearerRevealed(bool revealed)
{
    m_bearerRevealed = revealed;
    emit changed();
}

// Masking affects the display alone: copyBearerToken() copies the full token whether or not it is
// revealed.
QString GeneralTabModel::shownBearerToken() const
{
    const auto token = bearerToken();
    if (!token) {
        return {};
    }
    return m_bearerRevealed ? *token : masked(*token);
}

// The timer's callback writes to copied after this call has returned, so the reference must be to
// a member of this model and not to a local variable. Without a text the clipboard and the flag
// stay as they are.
void GeneralTabModel::copyWithFeedback(const std::optional<QString>& text, bool secret, bool& copied)
{
    if (!text) {
        return;
    }
    m_env.clipboard.copy(*text, secret);
    copied = true;
    emit changed();
    QTimer::singleShot(m_copiedDuration, this, [this, &copied] {
        copied = false;
        emit changed();
    });
}

void GeneralTabModel::copyWebhookAddress()
{
    copyWithFeedback(webhookAddress(), false, m_copiedWebhook);
}

void GeneralTabModel::copyBearerToken()
{
    copyWithFeedback(bearerToken(), true, m_copiedBearer);
}

void GeneralTabModel::openHelp()
{
    if (m_env.actions.openHelp) {
        m_env.actions.openHelp();
    }
}

// Just raises the question; the id is replaced in confirmNewInstallationId(), and dismissing
// leaves it unchanged.
void GeneralTabModel::requestNewInstallationId()
{
    m_regenerateConfirm = true;
    emit changed();
}

void GeneralTabModel::confirmNewInstallationId()
{
    m_regenerateConfirm = false;
    m_env.settings.setInstallationId(SettingsStore::newInstallationId());
    // The relay knows this installation by its id: connect under the new one.
    if (m_env.actions.reconnectRelay) {
        m_env.actions.reconnectRelay();
    }
    emit changed();
}

void GeneralTabModel::dismissRegenerateConfirm()
{
    m_regenerateConfirm = false;
    emit changed();
}

// -------------------------------------------------- configuration transfer

void GeneralTabModel::exportConfiguration(const QString& path)
{
    QString encodingError;
    const auto data = m_env.settings.exportedConfigurationData(&encodingError);
    std::optional<QString> failure;
    if (!data) {
        failure = encodingError;
    } else {
        failure = ConfigExportFile::write(path, *data);
    }
    if (failure) {
        m_transferError = TransferError{TransferKind::exportFile, *failure};
    } else {
        m_transferNotice = TransferNotice{QStringLiteral("Konfiguration exportiert"), exportHoldsTokensText};
    }
    emit changed();
}

void GeneralTabModel::readConfigurationToImport(const QString& path)
{
    // The read is limited to importLimit, and yields either the bytes or a problem, which is
    // translated into one of three messages. On a problem, a file already waiting for confirmation
    // is left in place.
    auto read = BoundedFileRead::read(path, importLimit);
    if (const auto* problem = std::get_if<BoundedFileRead::Problem>(&read)) {
        const QString text = *problem == BoundedFileRead::Problem::notRegular ? notRegularFileText
                             : *problem == BoundedFileRead::Problem::tooLarge ? tooLargeFileText
                                                                              : unreadableFileText;
        m_transferError = TransferError{TransferKind::importFile, text};
        emit changed();
        return;
    }
    // The bytes wait for the person's answer to "Konfiguration importieren?";
    // whether they are a configuration that can be taken is told only after
    // "Importieren", when the import refuses them and changes nothing.
    m_pendingImport = std::get<QByteArray>(std::move(read));
    emit changed();
}

// Names the file's console if importing it would cost the stored API key. The answer is nullopt
// when there is no key to lose, when the data does not parse or names no host, or when the host is
// the current one.
std::optional<QString> GeneralTabModel::otherConsoleIn(const QByteArray& data) const
{
    // A locked keyring may hold a key: it goes too, once it can be read.
    if (m_env.settings.protectAPIKey().isEmpty() && !m_env.settings.isProtectKeyLocked()) {
        return std::nullopt;
    }
    const auto document = ConfigImportDocument::parse(data);
    const auto* read = std::get_if<ConfigImportDocument>(&document);
    if (read == nullptr || !read->settings.protectHost) {
        return std::nullopt;
    }
    const QString& host = *read->settings.protectHost;
    // Both sides are brought to canonical form, so a mere difference in spelling does not count as
    // another console. The text returned is the file's own, trimmed.
    if (SettingsStore::canonicalHostForm(host) == SettingsStore::canonicalHostForm(m_env.settings.protectHost())) {
        return std::nullopt;
    }
    return host.trimmed();
}

QString GeneralTabModel::pendingImportMessage() const
{
    const std::optional<QString> other = m_pendingImport ? otherConsoleIn(*m_pendingImport) : std::nullopt;
    return other ? importReplacesText + QStringLiteral("\n\n") + importOtherConsoleText.arg(*other)
                 : importReplacesText;
}

// Order matters here: what the notes need is collected first, then the settings are replaced, then
// the connections are renewed. If the import reports an error, there are no notes and no
// reconnects.
void GeneralTabModel::confirmImport()
{
    if (!m_pendingImport) {
        return;
    }
    const QByteArray data = *m_pendingImport;
    m_pendingImport.reset();
    // This and the next two values describe the state before the import. Read afterwards, the old
    // id would be gone and the file's host would be compared with itself.
    const QString idBefore = m_env.settings.installationId();
    const std::optional<QString> otherConsole = otherConsoleIn(data);
    const bool keyLocked = m_env.settings.isProtectKeyLocked();
    QStringList rulesNeedingToken;
    if (const auto error = m_env.settings.importConfiguration(data, &rulesNeedingToken)) {
        m_transferError = TransferError{TransferKind::importFile, error->description()};
    } else {
        m_importNotes = ImportNotes{otherConsole, keyLocked, rulesNeedingToken};
        showImportNotes();
        m_env.console.reconnect();
        // The relay is reconnected only if the import brought a different installation id; the
        // console is reconnected after each successful import.
        if (m_env.settings.installationId() != idBefore && m_env.actions.reconnectRelay) {
            m_env.actions.reconnectRelay();
        }
    }
    emit changed();
}

// Called right after an import and again whenever the keychain has answered writes. It does
// nothing unless notes are waiting, so it can be called at any time.
void GeneralTabModel::showImportNotes()
{
    if (!m_importNotes) {
        return;
    }
    QStringList notes;
    if (const std::optional<QString>& other = m_importNotes->otherConsole) {
        // A key that was locked before the import is treated as not removed, without asking for
        // the write state. Otherwise the state of the API key's keychain write decides.
        const SecretStore::WriteState removal =
            m_importNotes->keyLocked
                ? SecretStore::WriteState::refused
                : m_env.secrets.writeState(KeychainStore::apiKeyService, KeychainStore::defaultAccount);
        // Returning before the reset keeps the notes, including the rules list, for the next call.
        // Both parts then appear in one notice.
        if (removal == SecretStore::WriteState::pending) {
            // Told once the keychain answers.
            return;
        }
        notes.append(
            (removal == SecretStore::WriteState::stored ? importRemovedKeyText : importLockedKeyText).arg(*other));
    }
    if (!m_importNotes->rulesNeedingToken.isEmpty()) {
        notes.append(QStringLiteral("Diese Regeln senden an eine andere Adresse als die, f\u00FCr die ihr Token "
                                    "gespeichert wurde. Sie wurden ohne Token \u00FCbernommen; trage ihr Token neu "
                                    "ein:\n") +
                     m_importNotes->rulesNeedingToken.join(u'\n'));
    }
    // Cleared before the signal, so a later keychain answer cannot show the same notice again. If
    // neither part applies, the import ends without a notice.
    m_importNotes.reset();
    if (!notes.isEmpty()) {
        m_transferNotice = TransferNotice{QStringLiteral("Konfiguration importiert"), notes.join(u"\n\n")};
        emit changed();
    }
}

// Drops the bytes that were read; the settings have not been touched at this point.
void GeneralTabModel::dismissPendingImport()
{
    m_pendingImport.reset();
    emit changed();
}

void GeneralTabModel::dismissTransferNotice()
{
    m_transferNotice.reset();
    emit changed();
}

void GeneralTabModel::dismissTransferError()
{
    m_transferError.reset();
    emit changed();
}
