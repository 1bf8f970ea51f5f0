/*
 * Checks GeneralTabModel without its page. The first tests put the static functions through
 * tables; the others let a live model work on a harness, whose settings, console, keyring and
 * clipboard they change and whose records they read: wizard steps, reconnects, unlock requests,
 * copies. Changed settings and console errors show in the model without rebuilding it, while the
 * focus state of the desktop needs refreshHints(). A certificate probe finishes later, so tests
 * let the event loop run until isProbing() is false. At the end, FingerprintText is checked on its
 * own.
 */
#include "GeneralTabHarness.h"
#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "WidgetTestApp.h"

#include "Services/Console/FingerprintText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Dot = GeneralTabModel::Dot;
using Step = GeneralTabModel::WizardStep;

namespace {

class GeneralTabModelTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    // The harness has to stand above the model: the model is built from its environment, and
    // members are destroyed in reverse order, so the harness outlives it.
    GeneralTabHarness h;
    GeneralTabModel model{h.environment()};
};

const QString certificateChanged = GeneralTabModel::certificateChangedText;

} // namespace

TEST(GeneralTabTables, ConsoleDot)
{
    const std::optional<QString> none;
    const std::optional<QString> error = QStringLiteral("Fehler");
    struct Case {
        bool configured;
        std::optional<QString> lastError;
        ConnectionStatus events;
        Dot dot;
    };
    // A console that is not configured outranks the rest, then comes an error, and last the event
    // connection: {true, error, connected} is orange although the connection is up, and outdated
    // counts like disconnected.
    const Case cases[] = {
        {false, error, ConnectionStatus::connected, Dot::toggleOff},
        {false, none, ConnectionStatus::connected, Dot::toggleOff},
        {true, error, ConnectionStatus::connected, Dot::orange},
        {true, none, ConnectionStatus::connecting, Dot::orange},
        {true, none, ConnectionStatus::connected, Dot::green},
        {true, none, ConnectionStatus::disconnected, Dot::red},
        {true, none, ConnectionStatus::outdated, Dot::red},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GeneralTabModel::consoleDotFor(c.configured, c.lastError, c.events), c.dot)
            << c.configured << " " << connectionStatusName(c.events);
    }
}

// The console text falls back in steps: without an address the name is ignored, and an empty name
// is treated like a missing one, which leaves the bare address.
TEST(GeneralTabTables, ConsoleTextRelayStatusTrustRowAndMasking)
{
    EXPECT_EQ(GeneralTabModel::consoleTextFor({}, QStringLiteral("Haus")), QStringLiteral("nicht eingerichtet"));
    EXPECT_EQ(GeneralTabModel::consoleTextFor(QStringLiteral("10.0.0.2"), QString()), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(GeneralTabModel::consoleTextFor(QStringLiteral("10.0.0.2"), std::nullopt), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(GeneralTabModel::consoleTextFor(QStringLiteral("10.0.0.2"), QStringLiteral("Haus")),
              QStringLiteral("Haus · 10.0.0.2"));

    const std::pair<ConnectionStatus, std::pair<const char*, Dot>> relay[] = {
        {ConnectionStatus::disconnected, {"Getrennt", Dot::red}},
        {ConnectionStatus::connecting, {"Verbinde…", Dot::orange}},
        {ConnectionStatus::connected, {"Verbunden", Dot::green}},
        {ConnectionStatus::outdated, {"Veraltete App-Version. Bitte aktualisiere die App.", Dot::red}},
    };
    for (const auto& [status, expected] : relay) {
        EXPECT_EQ(GeneralTabModel::relayStatusText(status), QString::fromUtf8(expected.first));
        EXPECT_EQ(GeneralTabModel::relayDotFor(status), expected.second);
    }

    // The row needs both the text for a changed certificate and a true second argument. Another
    // message that also speaks of the certificate is not enough.
    EXPECT_TRUE(GeneralTabModel::trustRowVisibleFor(certificateChanged, true));
    EXPECT_FALSE(GeneralTabModel::trustRowVisibleFor(certificateChanged, false));
    EXPECT_FALSE(GeneralTabModel::trustRowVisibleFor(
        QStringLiteral("Bestätige das Zertifikat deiner Konsole: Einstellungen › Allgemein › Konsole › Ändern …"),
        true));
    EXPECT_FALSE(GeneralTabModel::trustRowVisibleFor(std::nullopt, true));

    // The mask is eight dots whatever the length, so it does not give the length away. A
    // 20-character value keeps its last four; "short" has 5 characters, and four of them would be
    // nearly all of it, so it gets dots alone.
    const QString dots(8, QChar(0x2022));
    EXPECT_EQ(GeneralTabModel::masked(QStringLiteral("abcdefghijklmnop1234")), dots + QStringLiteral("1234"));
    EXPECT_EQ(GeneralTabModel::masked(QStringLiteral("short")), dots);
    EXPECT_EQ(GeneralTabModel::masked({}), dots);
}

TEST_F(GeneralTabModelTest, WithoutConsoleTheWizardStartsAtWelcomeAndTheKeyCannotBeReplaced)
{
    EXPECT_EQ(model.consoleText(), QStringLiteral("nicht eingerichtet"));
    EXPECT_EQ(model.consoleDot(), Dot::toggleOff);
    EXPECT_EQ(model.setupButtonTitle(), QStringLiteral("Einrichten …"));
    EXPECT_EQ(model.apiKeyText(), QStringLiteral("nicht hinterlegt"));
    EXPECT_FALSE(model.canReplaceKey());
    model.replaceKey();
    model.openConsoleSetup();
    EXPECT_EQ(h.wizardSteps, (QList<Step>{Step::welcome}));
}

TEST_F(GeneralTabModelTest, AddressWithoutKeyIsNotConfiguredButTheKeyCanBeReplaced)
{
    h.configureConsole(QStringLiteral("192.168.1.1"), false);
    // The events are connected, yet the dot stays at toggleOff: an address without a key is not a
    // configured console.
    h.events.setStatus(ConnectionStatus::connected);
    EXPECT_EQ(model.consoleDot(), Dot::toggleOff);
    EXPECT_EQ(model.apiKeyText(), QStringLiteral("nicht hinterlegt"));
    EXPECT_EQ(model.setupButtonTitle(), QStringLiteral("Ändern …"));
    model.replaceKey();
    model.openConsoleSetup();
    // replaceKey() opens the wizard at the key. The setup button goes to the console step once
    // there is an address and to the welcome step without one.
    EXPECT_EQ(h.wizardSteps, (QList<Step>{Step::key, Step::console}));

    // The same model sees the new key at once. Green comes from the connection set above, and the
    // error then outranks it.
    h.settings->setProtectAPIKey(QStringLiteral("key"));
    EXPECT_EQ(model.apiKeyText(), QStringLiteral("im Schlüsselbund"));
    EXPECT_EQ(model.consoleDot(), Dot::green);
    h.console.setError(QStringLiteral("Die Konsole antwortet nicht."));
    EXPECT_EQ(model.consoleDot(), Dot::orange);
}

// A key that lies in a locked keyring is neither missing nor to be
// replaced: the row says the keyring is locked, and its button unlocks it.
TEST_F(GeneralTabModelTest, AKeyInALockedKeyringIsSaidSoAndTheButtonUnlocksIt)
{
    h.configureConsole(QStringLiteral("console.local"));
    // The key is stored before the keyring becomes unreadable, so it exists but cannot be read.
    h.store.makeKeychainUnreadable();
    EXPECT_EQ(model.apiKeyText(), QStringLiteral("Schlüsselbund gesperrt"));
    EXPECT_EQ(model.keyButtonTitle(), QStringLiteral("Entsperren …"));
    // The button stays usable while the keyring is locked, because pressing it now asks for the
    // unlock and does not open the wizard.
    EXPECT_TRUE(model.canReplaceKey());
    model.pressKeyButton();
    EXPECT_EQ(h.unlockRequests, 1);
    EXPECT_TRUE(h.wizardSteps.isEmpty());

    // An import that names another console says the key goes once the
    // keyring opens, and never to that console.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("andere.json"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(Fixtures::bytes(QStringLiteral("settings/config/export-v1.json")));
    out.close();
    model.readConfigurationToImport(file);
    ASSERT_TRUE(model.hasPendingImport());
    // The file names its console as it was written.
    const QString named = QStringLiteral("HTTPS://Ferienhaus.Example:443/");
    EXPECT_TRUE(model.pendingImportMessage().contains(named));
    // The import itself goes through, and the notice names the console in the file's own spelling,
    // capitals and port included. The old key is not carried over, so the console no longer counts
    // as configured.
    model.confirmImport();
    ASSERT_TRUE(model.transferNotice().has_value());
    EXPECT_EQ(model.transferNotice()->text, GeneralTabModel::importLockedKeyText.arg(named));
    EXPECT_FALSE(h.settings->isProtectConfigured());

    // Unlocked, the key row is as ever; the key went with the other console.
    h.store.keyring->readFailures.clear();
    // The order counts: the read failures are gone first, so this retry can succeed, and the
    // settings hear of the open keyring last.
    TestKeychain::current().retryUnreadable();
    h.settings->secretsUnlocked();
    EXPECT_EQ(model.apiKeyText(), QStringLiteral("nicht hinterlegt"));
    EXPECT_EQ(model.keyButtonTitle(), QStringLiteral("Ersetzen …"));
    model.pressKeyButton();
    EXPECT_EQ(h.wizardSteps, (QList<Step>{Step::key}));
    EXPECT_FALSE(h.store.secret(KeychainStore::apiKeyService, KeychainStore::defaultAccount));
}

// With no keyring service there is nothing to unlock and nowhere to keep a
// new key: the row says so, and its button is off.
TEST_F(GeneralTabModelTest, NoKeyringServiceIsSaidSoAndOffersNoUnlock)
{
    h.configureConsole(QStringLiteral("console.local"));
    h.store.makeKeychainUnreadable();
    // The keyring is unreadable here too; the missing service on top turns the row from locked
    // into absent, and the button gets its usual title but stays off.
    h.store.secrets.missingService = true;
    EXPECT_EQ(model.apiKeyText(), QStringLiteral("Kein Schlüsselbund-Dienst"));
    EXPECT_FALSE(model.offersUnlock());
    EXPECT_EQ(model.keyButtonTitle(), QStringLiteral("Ersetzen …"));
    EXPECT_FALSE(model.canReplaceKey());
    model.pressKeyButton();
    EXPECT_EQ(h.unlockRequests, 0);
    EXPECT_TRUE(h.wizardSteps.isEmpty());
}

TEST_F(GeneralTabModelTest, TrustingAProbedCertificatePinsItAndReconnects)
{
    h.configureConsole(QStringLiteral("console.local"));
    h.console.setError(certificateChanged);
    ASSERT_TRUE(model.showsTrustRow());

    model.probeNewCertificate();
    EXPECT_TRUE(model.isProbing());
    EXPECT_EQ(model.trustButtonTitle(), QStringLiteral("Prüfe …"));
    // The address of the moment of the click is the one probed.
    h.settings->setProtectHost(QStringLiteral("other.local"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !model.isProbing(); }));
    // The probe takes two steps: the configured address is resolved, and the resolved host with
    // its port is what gets probed.
    EXPECT_EQ(h.console.resolvedFor, QStringList{QStringLiteral("console.local")});
    EXPECT_EQ(h.console.probedHosts, QStringList{QStringLiteral("resolved.example:443")});
    EXPECT_EQ(model.pendingFingerprint(), QStringLiteral("AA:BB:CC"));
    EXPECT_TRUE(model.certificateAlertMessage().endsWith(QStringLiteral("Neuer Fingerabdruck:\n\nAA:BB:CC")));

    model.trustPendingCertificate();
    EXPECT_EQ(h.settings->protectCertificateFingerprint(), QStringLiteral("AA:BB:CC"));
    EXPECT_EQ(h.console.reconnects, 1);
    EXPECT_FALSE(model.pendingFingerprint());
    // Nothing left to trust: nothing happens.
    model.trustPendingCertificate();
    EXPECT_EQ(h.console.reconnects, 1);
}

TEST_F(GeneralTabModelTest, CancellingTheCertificateAlertKeepsThePin)
{
    h.configureConsole();
    h.settings->setProtectCertificateFingerprint(QStringLiteral("OLD"));
    h.console.setError(certificateChanged);
    model.probeNewCertificate();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return model.pendingFingerprint().has_value(); }));
    model.dismissPendingCertificate();
    EXPECT_EQ(h.settings->protectCertificateFingerprint(), QStringLiteral("OLD"));
    EXPECT_EQ(h.console.reconnects, 0);
    // The error still stands after the cancel, so the row stays and the certificate can be probed
    // again.
    EXPECT_TRUE(model.showsTrustRow());
}

TEST_F(GeneralTabModelTest, FailedProbesExplainThemselvesBesideTheButton)
{
    h.configureConsole();
    struct Case {
        bool settled;
        std::optional<QString> resolved;
        ConsoleAccess::ProbeResult probe;
        QString shown;
    };
    const QString unreachable = QStringLiteral("Die Konsole ist nicht erreichbar (kein Zertifikat erhalten).");
    // In the first two cases the probe would deliver a fingerprint, but without a settled
    // connection or a resolved host it must not come through. The third case gets as far as the
    // probe and shows the probe's own text.
    const Case cases[] = {
        {false, QStringLiteral("h"), {QStringLiteral("X"), {}}, GeneralTabModel::tunnelUnreachableText},
        {true, std::nullopt, {QStringLiteral("X"), {}}, GeneralTabModel::tunnelUnreachableText},
        {true, QStringLiteral("h"), {std::nullopt, unreachable}, unreachable},
    };
    for (const Case& c : cases) {
        h.console.settled = c.settled;
        h.console.resolvedHost = c.resolved;
        h.console.probe = c.probe;
        model.probeNewCertificate();
        // From the second round on, the error of the round before is still set when the probe
        // starts, so this shows that a new probe clears it.
        EXPECT_FALSE(model.trustProbeError());
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !model.isProbing(); }));
        EXPECT_EQ(model.trustProbeError(), c.shown);
        EXPECT_FALSE(model.pendingFingerprint());
    }
    EXPECT_EQ(h.console.reconnects, 0);
}

TEST_F(GeneralTabModelTest, HintsFollowTheirSettingsAndWhatTheDesktopAllows)
{
    // The hint needs the setting and a focus state of 2. A change of the setting shows at once;
    // the state belongs to the desktop and is read again by refreshHints().
    h.focusState = 2;
    model.refreshHints();
    EXPECT_FALSE(model.showsFocusHint());
    h.settings->setDisableDuringDND(true);
    EXPECT_TRUE(model.showsFocusHint());
    h.focusState = 1;
    model.refreshHints();
    EXPECT_FALSE(model.showsFocusHint());

    h.store.loginItem.current = LoginItemStatus::requiresApproval;
    h.settings->setLaunchAtLogin(true);
    // Set again after the setting was turned on, so that refreshHints() finds requiresApproval
    // whatever that call did to the login item.
    h.store.loginItem.current = LoginItemStatus::requiresApproval;
    model.refreshHints();
    EXPECT_TRUE(model.showsLoginItemHint());
    h.settings->setLaunchAtLogin(false);
    EXPECT_FALSE(model.showsLoginItemHint());
}

TEST_F(GeneralTabModelTest, RelaySectionOnlyWithWebhookCamerasAndAdvancedOpen)
{
    // A camera whose webhook trigger is off does not count, so the relay section stays hidden
    // although the advanced part is open.
    WebhookMapping quiet;
    quiet.webhookTriggerEnabled = false;
    h.settings->setMappings({quiet});
    model.setAdvancedExpanded(true);
    EXPECT_FALSE(model.showsRelaySection());
    h.addWebhookCamera();
    EXPECT_TRUE(model.showsRelaySection());
    model.setAdvancedExpanded(false);
    EXPECT_FALSE(model.showsRelaySection());
}

TEST_F(GeneralTabModelTest, NewIdChangesTheAddressAndReconnectsTheRelay)
{
    h.setRelayDetails();
    const QString before = model.installationId();
    const QString address = *model.webhookAddress();
    // The installation id is part of the address, so an address copied before a change still
    // carries the old id. The slug stays a literal placeholder.
    EXPECT_EQ(address,
              QStringLiteral("http://relay.example.net:3847/webhook/") + before + QStringLiteral("/<WEBHOOK-SLUG>"));

    // Asking for a new id just opens the confirmation; id and relay stay as they are until
    // confirmNewInstallationId().
    model.requestNewInstallationId();
    EXPECT_TRUE(model.showsRegenerateConfirm());
    model.dismissRegenerateConfirm();
    EXPECT_EQ(model.installationId(), before);
    EXPECT_EQ(h.relayReconnects, 0);

    model.requestNewInstallationId();
    model.confirmNewInstallationId();
    const QString after = model.installationId();
    EXPECT_NE(after, before);
    // The id is 32 lowercase hex digits without hyphens, so not the usual written form of a UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(after).hasMatch());
    EXPECT_TRUE(model.webhookAddress()->contains(after));
    EXPECT_TRUE(model.webhookAddress()->endsWith(QStringLiteral("/<WEBHOOK-SLUG>")));
    EXPECT_EQ(h.relayReconnects, 1);
}

TEST_F(GeneralTabModelTest, BearerTokenIsMaskedAndCopiedWhole)
{
    h.setRelayDetails();
    const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789wxyz");
    EXPECT_EQ(model.shownBearerToken(), QString(8, QChar(0x2022)) + QStringLiteral("wxyz"));
    model.setBearerRevealed(true);
    EXPECT_EQ(model.shownBearerToken(), token);

    model.setCopiedFeedbackDuration(std::chrono::milliseconds(30));
    model.copyBearerToken();
    model.copyWebhookAddress();
    ASSERT_EQ(h.clipboard.copies.size(), 2);
    EXPECT_EQ(h.clipboard.copies[0].text, token);
    // SystemClipboard marks and later clears a text copied with this flag, so the token carries it
    // and the address does not.
    EXPECT_TRUE(h.clipboard.copies[0].secret);
    EXPECT_EQ(h.clipboard.copies[1].text, *model.webhookAddress());
    EXPECT_FALSE(h.clipboard.copies[1].secret);
    EXPECT_TRUE(model.copiedBearerToken());
    EXPECT_TRUE(model.copiedWebhookAddress());
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !model.copiedBearerToken() && !model.copiedWebhookAddress(); }));
}

TEST_F(GeneralTabModelTest, NothingToCopyWithoutTokenOrWebhookHost)
{
    model.copyBearerToken();
    model.copyWebhookAddress();
    EXPECT_TRUE(h.clipboard.copies.isEmpty());
    EXPECT_FALSE(model.copiedBearerToken());
    // A missing token shows as an empty text, although masked() turns an empty value into dots.
    EXPECT_TRUE(model.shownBearerToken().isEmpty());
}

TEST_F(GeneralTabModelTest, ExportAndImportRoundTripThroughAPrivateFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    h.configureConsole();
    h.addWebhookCamera();
    h.settings->setMuteShort(MuteDuration(42, MuteDuration::Unit::minutes));
    const QString id = h.settings->installationId();
    const QString path = dir.filePath(GeneralTabModel::exportSuggestedName);

    model.exportConfiguration(path);
    EXPECT_FALSE(model.transferError());
    ASSERT_TRUE(QFileInfo::exists(path));
    // The mask picks out the rights of group and others; none of them may be left on the exported
    // file.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // Id, cameras and mute time are changed after the export, so that their return can come from
    // the import alone: 42 minutes becomes 5 and has to be 42 again.
    h.settings->setInstallationId(SettingsStore::newInstallationId());
    h.settings->setMappings({});
    h.settings->setMuteShort(MuteDuration(5, MuteDuration::Unit::minutes));

    model.readConfigurationToImport(path);
    ASSERT_TRUE(model.hasPendingImport());
    // Nothing is applied before the user confirms.
    EXPECT_TRUE(h.settings->mappings().isEmpty());
    model.confirmImport();
    EXPECT_FALSE(model.hasPendingImport());
    EXPECT_FALSE(model.transferError());
    EXPECT_EQ(h.settings->installationId(), id);
    EXPECT_EQ(h.settings->mappings().size(), 1);
    EXPECT_EQ(h.settings->muteShort(), MuteDuration(42, MuteDuration::Unit::minutes));
    // The import renews both connections, and each of them once, not once per setting.
    EXPECT_EQ(h.console.reconnects, 1);
    EXPECT_EQ(h.relayReconnects, 1);
}

TEST_F(GeneralTabModelTest, TransferFailuresNameTheirDirectionAndChangeNothing)
{
    QTemporaryDir dir;
    model.exportConfiguration(dir.filePath(QStringLiteral("missing/folder/nevrel-config.json")));
    ASSERT_TRUE(model.transferError());
    EXPECT_EQ(model.transferError()->title(), QStringLiteral("Export fehlgeschlagen"));
    model.dismissTransferError();

    // A file that cannot be read fails right here, before a confirmation. The broken file below
    // can be read, so its refusal waits for confirmImport().
    model.readConfigurationToImport(dir.filePath(QStringLiteral("absent.json")));
    ASSERT_TRUE(model.transferError());
    EXPECT_EQ(model.transferError()->title(), QStringLiteral("Import fehlgeschlagen"));
    EXPECT_EQ(model.transferError()->text, GeneralTabModel::unreadableFileText);
    model.dismissTransferError();

    const QString id = h.settings->installationId();
    const QString junk = dir.filePath(QStringLiteral("junk.json"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"not\": \"a configuration\"");
    file.close();
    // A file that cannot be imported is asked about like any other; the
    // refusal comes once the person confirmed.
    model.readConfigurationToImport(junk);
    EXPECT_TRUE(model.hasPendingImport());
    EXPECT_FALSE(model.transferError());
    model.confirmImport();
    EXPECT_FALSE(model.hasPendingImport());
    ASSERT_TRUE(model.transferError());
    EXPECT_EQ(*model.transferError(),
              (GeneralTabModel::TransferError{GeneralTabModel::TransferKind::importFile,
                                              QStringLiteral("Die Datei ist keine gültige Konfiguration.")}));
    EXPECT_EQ(h.settings->installationId(), id);
    EXPECT_EQ(h.console.reconnects, 0);

    // Cancelling the confirmation drops the bytes.
    model.dismissTransferError();
    const QString valid = dir.filePath(QStringLiteral("valid.json"));
    QFile validFile(valid);
    ASSERT_TRUE(validFile.open(QIODevice::WriteOnly));
    validFile.write(Fixtures::bytes(QStringLiteral("settings/config/export-v1.json")));
    validFile.close();
    model.readConfigurationToImport(valid);
    EXPECT_TRUE(model.hasPendingImport());
    model.dismissPendingImport();
    // With the pending bytes dropped there is nothing to import, so the call neither changes a
    // setting nor reports an error.
    model.confirmImport();
    EXPECT_FALSE(model.transferError());
    EXPECT_EQ(h.settings->installationId(), id);
    EXPECT_EQ(h.console.reconnects, 0);
}

// The trust alerts show a fingerprint as four lines of eight pairs, so the
// alert never breaks it after a few pairs; anything shorter stays as it is.
TEST(FingerprintText, ShowsEightPairsToALine)
{
    QStringList pairs;
    for (int i = 0; i < 32; ++i) {
        // Steps of 7 give 32 different pairs, from 00 to D9 (31 * 7 = 217), so a pair in the wrong
        // place is noticed.
        pairs << QStringLiteral("%1").arg(i * 7, 2, 16, QLatin1Char('0')).toUpper();
    }
    const QStringList lines = FingerprintText::lines(pairs.join(QLatin1Char(':'))).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], pairs.mid(i * 8, 8).join(QLatin1Char(':')));
    }
    EXPECT_EQ(FingerprintText::lines(QStringLiteral("AA:BB:CC")), QStringLiteral("AA:BB:CC"));
}
