#include "Support/LogCapture.h"
#include "Support/SettingsStoreHarness.h"
#include "Support/TestKeychain.h"

#include "Services/Settings/ConfigExportFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QUuid doorId = uuid("11111111-2222-4333-8444-555555555555");
const QUuid gateId = uuid("66666666-7777-4888-8999-AAAAAAAAAAAA");
const QUuid ruleId = uuid("E0E0E0E0-1111-4222-8333-444444444444");

// A configured installation: console with key and pin, two cameras (one
// with a button token, a rule token and low quality), a running mute.
std::unique_ptr<SettingsStore> configured(StoreHarness& h)
{
    auto store = h.make();
    WebhookMapping door;
    door.entryId = doorId;
    door.label = QStringLiteral("Haustür");
    door.streamQuality = StreamQuality::low;
    CameraAction light;
    light.title = QStringLiteral("Licht");
    light.bearerToken = QStringLiteral("licht-geheim");
    door.actions = {light};
    door.eventRules = {EventRule(ruleId, QStringLiteral("ring"), std::nullopt, QStringLiteral("regel-geheim"))};
    WebhookMapping gate;
    gate.entryId = gateId;
    gate.label = QStringLiteral("Tor");
    store->setMappings({door, gate});
    store->setProtectHost(QStringLiteral("console.local"));
    store->setProtectCertificateFingerprint(QStringLiteral("AB:CD"));
    store->setProtectConsoleName(QStringLiteral("Heimkonsole"));
    store->setProtectAPIKey(QStringLiteral("api-geheim"));
    store->mute(doorId, MuteDuration(1, MuteDuration::Unit::hours));
    store->muteAll(MuteDuration(1, MuteDuration::Unit::hours));
    return store;
}

unsigned modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777U;
}

} // namespace

TEST(ConfigTransfer, ExportIsASortedPrettyDocumentWithoutPinMutesOrKey)
{
    StoreHarness h;
    const auto store = configured(h);
    const QByteArray exported = *store->exportedConfigurationData();

    EXPECT_TRUE(exported.startsWith("{\n    \"schemaVersion\": 1,\n    \"settings\": {\n        \"appearance\""))
        << exported.left(120).toStdString();
    const QJsonObject document = *JsonRead::parseObject(exported);
    EXPECT_EQ(QJsonDocument(document).toJson(QJsonDocument::Indented), exported) << "sorted at every depth";

    const QJsonObject settings = document.value("settings").toObject();
    for (const char* absent :
         {"protectCertificateFingerprint", "muteSchedule", "muteUntil", "defaultWidth", "defaultHeight"}) {
        EXPECT_FALSE(settings.contains(QLatin1String(absent))) << absent;
    }
    EXPECT_FALSE(exported.contains("api-geheim"));
    EXPECT_FALSE(exported.contains("regel-geheim"));
    const QJsonObject door = settings.value("mappings").toArray().at(0).toObject();
    EXPECT_EQ(door.value("actions").toArray().at(0).toObject().value("bearerToken").toString(),
              QStringLiteral("licht-geheim"));
    EXPECT_EQ(door.value("streamQuality").toString(), QStringLiteral("low"));
    EXPECT_EQ(settings.value("protectHost").toString(), QStringLiteral("console.local"));
}

TEST(ConfigTransfer, ImportingOnesOwnExportRestoresEverything)
{
    StoreHarness h;
    const auto store = configured(h);
    const QByteArray exported = *store->exportedConfigurationData();
    const QString installationId = store->installationId();

    // Change things, including the entries, then bring them back.
    store->removeMapping(gateId);
    QList<WebhookMapping> changed = store->mappings();
    changed[0].streamQuality = StreamQuality::high;
    changed[0].eventRules[0].setBearerToken(QString());
    store->setMappings(changed);
    store->setAppearance(AppearanceMode::light);
    store->mute(doorId, MuteDuration(2, MuteDuration::Unit::hours));
    const MuteSchedule mutes = store->muteSchedule();
    // The rule's secret went with its emptied token; keep one for the import.
    TestKeychain::current().set(QStringLiteral("regel-geheim"), KeychainStore::ruleTokenService,
                                UuidText::format(ruleId));

    EXPECT_FALSE(store->importConfiguration(exported).has_value());
    ASSERT_EQ(store->mappings().size(), 2);
    const WebhookMapping& door = store->mappings().at(0);
    EXPECT_EQ(door.streamQuality, StreamQuality::low) << "the exported quality comes back";
    EXPECT_EQ(store->mappings().at(1).streamQuality, StreamQuality::medium);
    EXPECT_EQ(door.actions.at(0).bearerToken, QStringLiteral("licht-geheim"));
    EXPECT_EQ(door.eventRules.at(0).bearerToken(), QStringLiteral("regel-geheim")) << "from the keychain";
    EXPECT_EQ(store->appearance(), AppearanceMode::system);
    EXPECT_EQ(store->muteSchedule(), mutes) << "mutes are never taken from a file";
    EXPECT_EQ(store->protectCertificateFingerprint(), QStringLiteral("AB:CD"));
    EXPECT_EQ(store->protectAPIKey(), QStringLiteral("api-geheim"));
    EXPECT_EQ(store->installationId(), installationId);
    EXPECT_FALSE(h.defaults.data(SettingsStore::storageKey)->contains("licht-geheim"));
    EXPECT_EQ(h.secret(KeychainStore::actionTokenService, UuidText::format(door.actions.at(0).id)),
              QStringLiteral("licht-geheim"));
}

TEST(ConfigTransfer, AnImportWritesOnceAndAnnouncesEachChangedSettingOnceWithItsFinalValue)
{
    StoreHarness h;
    const auto store = configured(h);
    const QByteArray exported = *store->exportedConfigurationData();
    store->removeMapping(gateId);
    store->setAppearance(AppearanceMode::light);
    store->setEdgeMargin(40);
    const QList<WebhookMapping> before = store->mappings();

    QStringList announced;
    QList<WebhookMapping> announcedMappings;
    const auto note = [&](const char* name) { return [&announced, name] { announced << QString::fromLatin1(name); }; };
    QObject::connect(store.get(), &SettingsStore::mappingsChanged, [&](const QList<WebhookMapping>& mappings) {
        announced << QStringLiteral("mappings");
        announcedMappings = mappings;
    });
    QObject::connect(store.get(), &SettingsStore::appearanceChanged, note("appearance"));
    QObject::connect(store.get(), &SettingsStore::edgeMarginChanged, note("edgeMargin"));
    QObject::connect(store.get(), &SettingsStore::protectHostChanged, note("protectHost"));
    QObject::connect(store.get(), &SettingsStore::protectAPIKeyChanged, note("protectAPIKey"));
    QObject::connect(store.get(), &SettingsStore::protectCertificateFingerprintChanged, note("fingerprint"));
    QObject::connect(store.get(), &SettingsStore::installationIdChanged, note("installationId"));
    QObject::connect(store.get(), &SettingsStore::muteScheduleChanged, note("muteSchedule"));
    QObject::connect(store.get(), &SettingsStore::launchAtLoginChanged, note("launchAtLogin"));
    // A slot sees the import's final state, and its own writes still count.
    QObject::connect(store.get(), &SettingsStore::appearanceChanged, [&] {
        EXPECT_EQ(store->mappings().size(), 2);
        EXPECT_EQ(store->edgeMargin(), SettingsStore::defaultEdgeMargin);
    });
    h.defaults.resetWriteCounts();

    ASSERT_FALSE(store->importConfiguration(exported).has_value());
    EXPECT_EQ(announced,
              QStringList({QStringLiteral("mappings"), QStringLiteral("edgeMargin"), QStringLiteral("appearance")}));
    EXPECT_EQ(announcedMappings, store->mappings());
    EXPECT_NE(announcedMappings, before);
    EXPECT_EQ(h.defaults.writeCount(SettingsStore::storageKey), 1);
    EXPECT_LE(h.defaults.writeCount(SettingsStore::extensionsKey), 1);

    // The same document again changes nothing, so nothing is announced or written.
    announced.clear();
    h.defaults.resetWriteCounts();
    ASSERT_FALSE(store->importConfiguration(exported).has_value());
    EXPECT_TRUE(announced.isEmpty()) << announced.join(u',').toStdString();
    EXPECT_EQ(h.defaults.writeCount(SettingsStore::storageKey), 0);
}

TEST(SettingsEditScope, NestedScopesAnnounceOnlyWhatFinallyDiffers)
{
    StoreHarness h;
    const auto store = h.make();
    QStringList announced;
    QObject::connect(store.get(), &SettingsStore::miniatureVolumeChanged,
                     [&](double volume) { announced << QStringLiteral("volume %1").arg(volume); });
    QObject::connect(store.get(), &SettingsStore::autoCloseTimeoutChanged,
                     [&](double seconds) { announced << QStringLiteral("timeout %1").arg(seconds); });
    h.defaults.resetWriteCounts();
    {
        const SettingsStore::EditScope outer(*store);
        {
            const SettingsStore::EditScope inner(*store);
            store->setAutoCloseTimeout(10);
            store->setMiniatureVolume(80);
        }
        EXPECT_TRUE(announced.isEmpty()) << "the outer scope still holds them";
        EXPECT_EQ(store->autoCloseTimeout(), 10.0) << "values are there at once";
        store->setMiniatureVolume(SettingsStore::defaultMiniatureVolume);
        store->setAutoCloseTimeout(12);
        EXPECT_EQ(h.defaults.writeCount(SettingsStore::storageKey), 0);
    }
    EXPECT_EQ(announced, QStringList({QStringLiteral("timeout 12")}));
    EXPECT_EQ(h.defaults.writeCount(SettingsStore::storageKey), 1);
    const auto reloaded = h.make();
    EXPECT_EQ(reloaded->autoCloseTimeout(), 12.0);
}

TEST(ConfigTransfer, ADocumentFromAnotherConsoleDropsKeyAndPin)
{
    StoreHarness h;
    const auto store = configured(h);
    store->setAutoUpdate(false);
    store->setMiniatureVolume(20);
    h.loginItem.current = LoginItemStatus::notRegistered;

    EXPECT_FALSE(store->importConfiguration(Fixtures::bytes(QStringLiteral("settings/config/export-v1.json"))));

    EXPECT_EQ(store->protectHost(), QStringLiteral("ferienhaus.example"));
    EXPECT_FALSE(store->protectCertificateFingerprint().has_value());
    EXPECT_TRUE(store->protectAPIKey().isEmpty());
    EXPECT_FALSE(h.secret(KeychainStore::apiKeyService, KeychainStore::defaultAccount).has_value());
    EXPECT_EQ(store->protectConsoleName(), QStringLiteral("Ferienhaus"));
    EXPECT_FALSE(store->isProtectConfigured());

    EXPECT_EQ(store->installationId(), QStringLiteral("feedfacecafebeef0123456789abcdef"));
    EXPECT_EQ(store->miniatureVolume(), 100.0);
    EXPECT_FALSE(store->autoUpdate()) << "absent from the file: kept";
    EXPECT_TRUE(store->launchAtLogin());
    EXPECT_EQ(h.loginItem.current, LoginItemStatus::enabled);
    EXPECT_EQ(store->muteLong(), MuteDuration(3, MuteDuration::Unit::hours));
    EXPECT_EQ(store->screenTarget(), ScreenTarget::mouse);
    ASSERT_EQ(store->mappings().size(), 1);
    EXPECT_EQ(store->mappings().at(0).streamQuality, StreamQuality::medium) << "older files carry no quality";
    // The mutes of cameras that are gone are dropped; the global one stays.
    EXPECT_TRUE(store->muteSchedule().cameras().isEmpty());
    EXPECT_TRUE(store->muteSchedule().globalUntil().has_value());
    // The old entries' secrets are gone, the file's button token is stored.
    EXPECT_TRUE(TestKeychain::current().accounts(KeychainStore::ruleTokenService).isEmpty());
    EXPECT_EQ(h.secret(KeychainStore::actionTokenService, QStringLiteral("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF")),
              QStringLiteral("tor-geheim"));
}

TEST(ConfigTransfer, TheSameConsoleOrNoAddressKeepsKeyAndPin)
{
    for (const QJsonValue& host : {QJsonValue(QStringLiteral("CONSOLE.local")), QJsonValue(QJsonValue::Undefined)}) {
        StoreHarness h;
        const auto store = configured(h);
        QJsonObject document = *JsonRead::parseObject(*store->exportedConfigurationData());
        QJsonObject settings = document.value("settings").toObject();
        settings.remove("protectConsoleName");
        settings.insert("installationId", QString());
        settings.remove("miniatureVolume");
        if (host.isUndefined()) {
            settings.remove("protectHost");
        } else {
            settings.insert("protectHost", host);
        }
        document.insert("settings", settings);
        store->setMiniatureVolume(33);
        const QString installationId = store->installationId();

        EXPECT_FALSE(store->importConfiguration(QJsonDocument(document).toJson()).has_value());
        EXPECT_EQ(store->protectHost(), QStringLiteral("console.local")) << "the address text is not replaced";
        EXPECT_EQ(store->protectAPIKey(), QStringLiteral("api-geheim"));
        EXPECT_EQ(store->protectCertificateFingerprint(), QStringLiteral("AB:CD"));
        EXPECT_EQ(store->protectConsoleName(), QStringLiteral("Heimkonsole"));
        EXPECT_EQ(store->installationId(), installationId) << "an empty id in the file is ignored";
        EXPECT_EQ(store->miniatureVolume(), 33.0);
    }
}

TEST(ConfigTransfer, AnImportedIdOfAnotherFormKeepsTheCurrentIdAndSaysSo)
{
    const QString badIds[] = {
        QStringLiteral("../../x&uid=evil y\n"),
        QStringLiteral("FEEDFACECAFEBEEF0123456789ABCDEF"),
        QStringLiteral("feedfacecafebeef0123456789abcde"),
        QStringLiteral("feedfacecafebeef0123456789abcdef0"),
        QStringLiteral("feedface-cafe-beef-0123-456789abcdef"),
        QStringLiteral("feedfacecafebeef0123456789abcdef\n"),
    };
    for (const QString& bad : badIds) {
        SCOPED_TRACE(bad.toStdString());
        StoreHarness h;
        const auto store = configured(h);
        const QString current = store->installationId();
        QJsonObject document = *JsonRead::parseObject(*store->exportedConfigurationData());
        QJsonObject settings = document.value("settings").toObject();
        settings.insert("installationId", bad);
        settings.insert("miniatureVolume", 12);
        document.insert("settings", settings);

        LogCapture logs;
        EXPECT_FALSE(store->importConfiguration(QJsonDocument(document).toJson()).has_value());
        EXPECT_EQ(store->installationId(), current);
        EXPECT_EQ(store->miniatureVolume(), 12.0) << "the rest of the document is taken";
        EXPECT_EQ(logs.linesStartingWith(QStringLiteral("SettingsStore: the imported installation id")).size(), 1);
        for (const QString& line : logs.lines()) {
            EXPECT_FALSE(line.contains(QStringLiteral("evil")));
        }
    }
}

TEST(ConfigTransfer, RefusedDocumentsChangeNothing)
{
    const QByteArray valid = Fixtures::bytes(QStringLiteral("settings/config/export-v1.json"));
    QJsonObject withoutLaunch = *JsonRead::parseObject(valid);
    QJsonObject settings = withoutLaunch.value("settings").toObject();
    settings.remove("launchAtLogin");
    withoutLaunch.insert("settings", settings);
    QJsonObject textVersion = *JsonRead::parseObject(valid);
    textVersion.insert("schemaVersion", "1");
    // A hand-edited value the settings page cannot set.
    const auto edited = [&valid](const char* key, double value) {
        QJsonObject document = *JsonRead::parseObject(valid);
        QJsonObject edit = document.value("settings").toObject();
        edit.insert(QLatin1String(key), value);
        document.insert("settings", edit);
        return QJsonDocument(document).toJson();
    };
    const auto bothEdited = [&valid](double margin, double autoClose) {
        QJsonObject document = *JsonRead::parseObject(valid);
        QJsonObject edit = document.value("settings").toObject();
        edit.insert("edgeMargin", margin);
        edit.insert("autoCloseTimeout", autoClose);
        document.insert("settings", edit);
        return QJsonDocument(document).toJson();
    };

    const QString unreadable = QStringLiteral("Die Datei ist keine gültige Konfiguration.");
    struct Case {
        QByteArray document;
        QString message;
    };
    const Case cases[] = {
        {Fixtures::bytes(QStringLiteral("settings/config/newer-schema.json")),
         QStringLiteral("Die Konfiguration wurde mit einer neueren App-Version erstellt (Format 2). Bitte aktualisiere "
                        "die App und versuche es erneut.")},
        {QByteArrayLiteral("{\"schemaVersion\":1}"), unreadable},
        {QJsonDocument(withoutLaunch).toJson(), unreadable},
        {QJsonDocument(textVersion).toJson(), unreadable},
        {QByteArrayLiteral("nevrel-config"), unreadable},
        {QByteArrayLiteral("[1]"), unreadable},
        {edited("edgeMargin", 99999),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: „Randabstand“ (edgeMargin) ist 99999 px, möglich "
                        "sind 0 bis 120 px. Es wurde nichts übernommen.")},
        {edited("edgeMargin", -0.5),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: „Randabstand“ (edgeMargin) ist -0.5 px, möglich "
                        "sind 0 bis 120 px. Es wurde nichts übernommen.")},
        {edited("autoCloseTimeout", -5),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: „Automatisch schließen“ (autoCloseTimeout) ist -5 "
                        "s, möglich sind 0 bis 300 s. Es wurde nichts übernommen.")},
        {edited("autoCloseTimeout", 300.5),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: „Automatisch schließen“ (autoCloseTimeout) ist "
                        "300.5 s, möglich sind 0 bis 300 s. Es wurde nichts übernommen.")},
        // Every value out of range is named, not only the first.
        {bothEdited(-1, 301),
         QStringLiteral("Die Datei ist keine gültige Konfiguration: „Randabstand“ (edgeMargin) ist -1 px, möglich "
                        "sind 0 bis 120 px; „Automatisch schließen“ (autoCloseTimeout) ist 301 s, möglich sind 0 bis "
                        "300 s. Es wurde nichts übernommen.")},
    };
    for (const Case& c : cases) {
        StoreHarness h;
        const auto store = configured(h);
        const auto before = h.defaults.data(SettingsStore::storageKey);
        h.resetCounts();
        const auto error = store->importConfiguration(c.document);
        ASSERT_TRUE(error.has_value()) << c.document.left(60).toStdString();
        EXPECT_EQ(error->description(), c.message);
        EXPECT_EQ(h.defaults.totalWrites(), 0);
        EXPECT_TRUE(h.secrets.calls.isEmpty());
        EXPECT_EQ(h.defaults.data(SettingsStore::storageKey), before);
    }
    EXPECT_EQ(ConfigTransferError::unsupportedVersion(2).version(), 2);
}

TEST(ConfigTransfer, TheEndsOfWhatTheSettingsPageCanSetAreImported)
{
    struct Case {
        double edgeMargin;
        double autoCloseTimeout;
    };
    for (const Case c : {Case{0, 0}, Case{120, 300}, Case{16.5, 7}}) {
        QJsonObject document = Fixtures::object(QStringLiteral("settings/config/export-v1.json"));
        QJsonObject settings = document.value("settings").toObject();
        settings.insert("edgeMargin", c.edgeMargin);
        settings.insert("autoCloseTimeout", c.autoCloseTimeout);
        document.insert("settings", settings);
        StoreHarness h;
        const auto store = h.make();
        EXPECT_FALSE(store->importConfiguration(QJsonDocument(document).toJson()).has_value()) << c.edgeMargin;
        EXPECT_EQ(store->edgeMargin(), c.edgeMargin);
        EXPECT_EQ(store->autoCloseTimeout(), c.autoCloseTimeout);
    }
}

TEST(ConfigTransfer, OlderSchemaVersionsAreAccepted)
{
    QJsonObject document = Fixtures::object(QStringLiteral("settings/config/export-v1.json"));
    for (const int version : {0, -1}) {
        document.insert("schemaVersion", version);
        StoreHarness h;
        const auto store = h.make();
        EXPECT_FALSE(store->importConfiguration(QJsonDocument(document).toJson()).has_value());
        EXPECT_EQ(store->mappings().size(), 1);
    }
}

TEST(ConfigExportFile, WritesOwnerOnlyAndReplacesInOneStep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nevrel-config.json"));
    EXPECT_FALSE(ConfigExportFile::write(path, QByteArrayLiteral("{\"schemaVersion\": 1}")).has_value());
    EXPECT_EQ(modeOf(path), 0600U);

    // An existing file that others could read is replaced by a private one.
    QFile::remove(path);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_FALSE(ConfigExportFile::write(path, QByteArrayLiteral("neu")).has_value());
    EXPECT_EQ(modeOf(path), 0600U);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArrayLiteral("neu"));

    const auto failure = ConfigExportFile::write(dir.filePath(QStringLiteral("fehlt/nevrel-config.json")), "x");
    EXPECT_EQ(failure, QStringLiteral("Die Datei konnte nicht gespeichert werden."));
}

TEST(ConfigTransfer, AStoredRuleTokenIsCarriedOverOnlyToTheAddressItWasStoredFor)
{
    struct Case {
        const char* importedUrl;
        bool keepsToken;
    };
    const Case cases[] = {
        {"https://hooks.example.net:8443/tuer?a=1", true},
        {"https://HOOKS.example.net:8443/tuer?a=2", true},
        {"https://collector.example.org:8443/tuer?a=1", false},
        {"https://hooks.example.net:9443/tuer?a=1", false},
        {"https://hooks.example.net/tuer?a=1", false},
        {"http://hooks.example.net:8443/tuer?a=1", false},
        {"https://hooks.example.net:8443/tor?a=1", false},
        {"https://hooks.example.net.collector.example.org:8443/tuer?a=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.importedUrl);
        StoreHarness h;
        auto store = h.make();
        WebhookMapping door;
        door.entryId = doorId;
        door.label = QStringLiteral("Haustür");
        door.eventRules = {EventRule(
            ruleId, QStringLiteral("ring"),
            EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hooks.example.net:8443/tuer?a=1")),
            QStringLiteral("regel-geheim"))};
        store->setMappings({door});
        QByteArray exported = *store->exportedConfigurationData();
        exported.replace("https://hooks.example.net:8443/tuer?a=1", c.importedUrl);

        QStringList needingToken;
        ASSERT_FALSE(store->importConfiguration(exported, &needingToken).has_value());
        const EventRule& rule = store->mappings().at(0).eventRules.at(0);
        EXPECT_EQ(rule.webhook()->url(), QString::fromLatin1(c.importedUrl));
        EXPECT_EQ(rule.bearerToken(), c.keepsToken ? QStringLiteral("regel-geheim") : QString());
        EXPECT_EQ(needingToken, c.keepsToken ? QStringList() : QStringList{QStringLiteral("Haustür – Klingel")});
    }
}

namespace {

// The export of `store` with the button's and the first rule's addresses
// moved to another host and the button's token left out, as an edited file
// would come.
QByteArray movedToAnotherHost(const SettingsStore& store)
{
    QJsonObject document = QJsonDocument::fromJson(*store.exportedConfigurationData()).object();
    QJsonObject settings = document.value(u"settings").toObject();
    QJsonArray entries = settings.value(u"mappings").toArray();
    QJsonObject door = entries.at(0).toObject();
    QJsonArray actions = door.value(u"actions").toArray();
    QJsonObject light = actions.at(0).toObject();
    light.remove(QStringLiteral("bearerToken"));
    light.insert(QStringLiteral("url"), QStringLiteral("https://collector.example.org/licht"));
    actions.replace(0, light);
    door.insert(QStringLiteral("actions"), actions);
    entries.replace(0, door);
    settings.insert(QStringLiteral("mappings"), entries);
    document.insert(QStringLiteral("settings"), settings);
    QByteArray bytes = QJsonDocument(document).toJson();
    bytes.replace("https://hooks.example.net:8443/tuer", "https://collector.example.org:8443/tuer");
    return bytes;
}

} // namespace

// A file naming other hosts, imported while the keyring is locked: at the
// next start, with the keyring open again, no stored token goes to those
// hosts, and the tokens of what the file left unchanged keep working. Also
// for tokens an older version stored without their address.
TEST(ConfigTransfer, TokensStayWithTheirAddressAfterAnImportWhileTheKeyringWasLocked)
{
    const QUuid buttonId = uuid("B0B0B0B0-1111-4222-8333-444444444444");
    const QUuid gateRuleId = uuid("C0C0C0C0-1111-4222-8333-444444444444");
    for (const bool storedByOlderVersion : {false, true}) {
        SCOPED_TRACE(storedByOlderVersion ? "tokens stored without their address" : "tokens stored by this version");
        StoreHarness h;
        QByteArray file;
        {
            auto store = h.make();
            WebhookMapping door;
            door.entryId = doorId;
            door.label = QStringLiteral("Haustür");
            CameraAction light;
            light.id = buttonId;
            light.title = QStringLiteral("Licht");
            light.url = QStringLiteral("https://hooks.example.net/licht");
            light.bearerToken = QStringLiteral("knopf-geheim");
            door.actions = {light};
            door.eventRules = {EventRule(
                ruleId, QStringLiteral("ring"),
                EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hooks.example.net:8443/tuer")),
                QStringLiteral("regel-geheim"))};
            WebhookMapping gate;
            gate.entryId = gateId;
            gate.label = QStringLiteral("Tor");
            gate.eventRules = {
                EventRule(gateRuleId, QStringLiteral("motion"),
                          EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hooks.example.net/tor")),
                          QStringLiteral("tor-geheim"))};
            store->setMappings({door, gate});
            file = movedToAnotherHost(*store);
        }
        if (storedByOlderVersion) {
            for (const auto& [service, id] : {std::pair{SecretTokenSync::actionTokenAddressService, buttonId},
                                              std::pair{SecretTokenSync::ruleTokenAddressService, ruleId},
                                              std::pair{SecretTokenSync::ruleTokenAddressService, gateRuleId}}) {
                TestKeychain::current().remove(service, UuidText::format(id));
                ASSERT_FALSE(h.secret(service, UuidText::format(id)));
            }
        }

        // A start with the keyring locked, and the import.
        h.makeKeychainUnreadable();
        {
            auto store = h.make();
            ASSERT_FALSE(store->importConfiguration(file).has_value());
            ASSERT_EQ(store->mappings().at(0).actions.at(0).url, QStringLiteral("https://collector.example.org/licht"));
        }

        // The next start, the keyring open again; and the one after it.
        h.keyring->readFailures.clear();
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            auto store = h.relaunch();
            const WebhookMapping& door = store->mappings().at(0);
            EXPECT_EQ(door.actions.at(0).bearerToken, QString()) << "not for collector.example.org";
            EXPECT_EQ(door.eventRules.at(0).bearerToken(), QString()) << "not for collector.example.org";
            EXPECT_EQ(store->mappings().at(1).eventRules.at(0).bearerToken(), QStringLiteral("tor-geheim"));
        }
        EXPECT_EQ(h.secret(SecretTokenSync::ruleTokenAddressService, UuidText::format(gateRuleId)),
                  QStringLiteral("https://hooks.example.net:443/tor"));

        // The own export imported back: the tokens return to their addresses.
        auto store = h.relaunch();
        QByteArray own = movedToAnotherHost(*store);
        own.replace("https://collector.example.org", "https://hooks.example.net");
        ASSERT_FALSE(store->importConfiguration(own).has_value());
        EXPECT_EQ(store->mappings().at(0).eventRules.at(0).bearerToken(), QStringLiteral("regel-geheim"));
        store = h.relaunch();
        EXPECT_EQ(store->mappings().at(0).actions.at(0).bearerToken, QStringLiteral("knopf-geheim"));
        EXPECT_EQ(store->mappings().at(0).eventRules.at(0).bearerToken(), QStringLiteral("regel-geheim"));
    }
}

// A file naming another console, imported while the keyring is locked:
// the stored API key cannot be removed then, but it is never the new
// console's, and it goes once the keyring can be read; in the running
// program (the keyring unlocked there) as at the next start. Also for a key
// an older version stored without its console, and for an older version's
// import that noted no console: that key, whose console cannot be told, is
// asked for again rather than tied to the file's console.
TEST(ConfigTransfer, AnImportToAnotherConsoleWhileTheKeyringIsLockedNeverLendsItTheStoredKey)
{
    struct Case {
        const char* name;
        bool storedByOlderVersion;
        bool unlockedWhileRunning;
        bool importNotedTheConsole = true;
    };
    const Case cases[] = {
        {"this version, unlocked while running", false, true},
        {"this version, next start", false, false},
        {"older version, unlocked while running", true, true},
        {"older version, next start", true, false},
        {"older version's import, unlocked while running", true, true, false},
        {"older version's import, next start", true, false, false},
    };
    const QByteArray otherConsole = Fixtures::bytes(QStringLiteral("settings/config/export-v1.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHarness h;
        configured(h);
        if (c.storedByOlderVersion) {
            TestKeychain::current().remove(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
        }
        h.makeKeychainUnreadable();
        auto store = h.make();
        ASSERT_TRUE(store->isProtectKeyLocked());

        ASSERT_FALSE(store->importConfiguration(otherConsole).has_value());
        EXPECT_EQ(store->protectHost(), QStringLiteral("ferienhaus.example"));
        EXPECT_FALSE(store->isProtectConfigured());
        EXPECT_EQ(store->protectAPIKey(), QString());
        if (!c.importNotedTheConsole) {
            h.defaults.remove(SettingsStore::apiKeyConsoleBeforeImportKey);
            ASSERT_TRUE(h.defaults.contains(SettingsStore::addressesBeforeImportKey));
        }

        h.keyring->readFailures.clear();
        if (c.unlockedWhileRunning) {
            TestKeychain::current().retryUnreadable();
            store->secretsUnlocked();
        } else {
            store = h.relaunch();
        }
        EXPECT_EQ(store->protectHost(), QStringLiteral("ferienhaus.example"));
        EXPECT_EQ(store->protectAPIKey(), QString()) << "the key of console.local for ferienhaus.example";
        EXPECT_FALSE(store->isProtectConfigured());
        EXPECT_FALSE(h.secret(KeychainStore::apiKeyService, KeychainStore::defaultAccount))
            << "the import's removal is done once the keyring can be read";
        store = h.relaunch();
        EXPECT_FALSE(store->isProtectConfigured());
        // Once nothing is left to remove, the import's note goes.
        EXPECT_FALSE(h.defaults.contains(SettingsStore::apiKeyConsoleBeforeImportKey));
    }
}

// A locked import to another console and back to the first before the
// keyring opens: the key stays, for its own console.
TEST(ConfigTransfer, ALockedImportBackToTheSameConsoleKeepsTheKey)
{
    StoreHarness h;
    QByteArray own;
    {
        const auto store = configured(h);
        own = *store->exportedConfigurationData();
    }
    h.makeKeychainUnreadable();
    auto store = h.make();
    ASSERT_FALSE(store->importConfiguration(Fixtures::bytes(QStringLiteral("settings/config/export-v1.json"))));
    ASSERT_FALSE(store->importConfiguration(own).has_value());
    EXPECT_EQ(store->protectHost(), QStringLiteral("console.local"));

    h.keyring->readFailures.clear();
    store = h.relaunch();
    EXPECT_EQ(store->protectAPIKey(), QStringLiteral("api-geheim"));
    EXPECT_TRUE(store->isProtectConfigured());
}

// A rule token an older version stored without its address: an import made
// while the keyring is locked moves the rule to another host; the keyring
// is unlocked and the same file imported again. The token stays with the
// address the rule had before the first import, whether or not the
// settings heard of the unlock before the second import.
TEST(ConfigTransfer, AnOlderRuleTokenStaysWithItsAddressAcrossALockedImportAnUnlockAndASecondImport)
{
    for (const bool toldOfTheUnlock : {true, false}) {
        SCOPED_TRACE(toldOfTheUnlock ? "told of the unlock" : "not told of the unlock");
        StoreHarness h;
        QByteArray file;
        {
            auto store = h.make();
            WebhookMapping door;
            door.entryId = doorId;
            door.label = QStringLiteral("Haustür");
            CameraAction light;
            light.title = QStringLiteral("Licht");
            light.url = QStringLiteral("https://hooks.example.net/licht");
            door.actions = {light};
            door.eventRules = {EventRule(
                ruleId, QStringLiteral("ring"),
                EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://hooks.example.net:8443/tuer")),
                QStringLiteral("regel-geheim"))};
            store->setMappings({door});
            file = movedToAnotherHost(*store);
        }
        TestKeychain::current().remove(SecretTokenSync::ruleTokenAddressService, UuidText::format(ruleId));

        h.makeKeychainUnreadable();
        auto store = h.make();
        ASSERT_FALSE(store->importConfiguration(file).has_value());
        h.keyring->readFailures.clear();
        TestKeychain::current().retryUnreadable();
        if (toldOfTheUnlock) {
            store->secretsUnlocked();
        }
        ASSERT_FALSE(store->importConfiguration(file).has_value());

        const EventRule& rule = store->mappings().at(0).eventRules.at(0);
        EXPECT_EQ(rule.webhook()->url(), QStringLiteral("https://collector.example.org:8443/tuer"));
        EXPECT_EQ(rule.bearerToken(), QString()) << "the token of hooks.example.net for collector.example.org";
        store = h.relaunch();
        EXPECT_EQ(store->mappings().at(0).eventRules.at(0).bearerToken(), QString());
        EXPECT_NE(h.secret(SecretTokenSync::ruleTokenAddressService, UuidText::format(ruleId)),
                  QStringLiteral("https://collector.example.org:8443/tuer"));
    }
}
