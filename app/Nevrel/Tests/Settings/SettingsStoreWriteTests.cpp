/*
 * Checks what the setters and entry operations of a settings store do to memory, the stored
 * records, the keychain and the change signals. Most tests build a store over empty defaults, call
 * one operation and look at the harness: which record was written, how often, and which secrets
 * were touched. Recurring rules are that assigning an equal value writes nothing, that bad numbers
 * are replaced before they are stored, and that the certificate pin and the API key stay tied to
 * one console address. The last tests cover secrets that an earlier state left behind and that the
 * next start has to sort out.
 */
#include "Support/LogCapture.h"
#include "Support/SettingsStoreHarness.h"
#include "TestEventLoop.h"

#include "Services/Settings/AppConfig.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Fixed ids let a test address an entry, its mute and its stored form without first reading a
// generated id back.
const QUuid doorId = uuid("11111111-2222-4333-8444-555555555555");
const QUuid gateId = uuid("66666666-7777-4888-8999-AAAAAAAAAAAA");

// Everything not set here keeps the defaults of WebhookMapping. Tests rely on some of them, such
// as sound being on, the width of 480 and the automatic size override.
WebhookMapping entry(const QUuid& id, const QString& webhookId = QString())
{
    WebhookMapping mapping;
    mapping.entryId = id;
    mapping.webhookId = webhookId;
    mapping.label = QStringLiteral("Kamera");
    return mapping;
}

// A store over an empty installation with the given entries.
std::unique_ptr<SettingsStore> storeWith(StoreHarness& h, QList<WebhookMapping> mappings)
{
    // The first launch and the assignment both write, so the counts are reset last. A test then
    // sees only what its own calls cause.
    auto store = h.make();
    store->setMappings(std::move(mappings));
    h.resetCounts();
    return store;
}

// Reads the stored JSON and not the store's memory, because the two may differ, for example in
// width and height. An index past the end gives an empty object, whose values read as 0 or false.
QJsonObject storedEntry(const StoreHarness& h, qsizetype index)
{
    return h.record(SettingsStore::storageKey).value("mappings").toArray().at(index).toObject();
}

// Counts the emissions of one signal and keeps the last value it carried.
template <typename Value>
struct SignalLog {
    // Starts at 0 when the log is created, so emissions during the setup before it are not
    // counted.
    int count = 0;
    // Empty until the first emission. If the signal itself carries an optional, the outer level
    // tells whether it came at all and the inner one what it carried.
    std::optional<Value> last;
    template <typename Signal>
    SignalLog(SettingsStore* store, Signal signal)
    {
        // The lambda holds a pointer to this log, so the log must stay at its address and outlive
        // the last emission it should count. The fold assigns each argument in turn, which leaves
        // the last one in place.
        QObject::connect(store, signal, store, [this](const auto&... args) {
            ++count;
            ((last = args), ...);
        });
    }
};

// JSON has no form for NaN or infinity, so neither value may reach a record. NaN also compares
// unequal to itself, which is why the tests check for the value that replaces it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

// A write happens per record and only if that record's content changes. The button and the rule
// both carry a token, so assigning the same entries again also shows that unchanged secrets are
// not stored a second time.
TEST(SettingsStoreWrite, AnAssignmentWritesWhatChangedAndNothingElse)
{
    StoreHarness h;
    WebhookMapping door = entry(doorId, QStringLiteral("tuer"));
    CameraAction light;
    light.bearerToken = QStringLiteral("licht-token");
    door.actions = {light};
    door.eventRules = {EventRule(uuid("E0E0E0E0-1111-4222-8333-444444444444"), QStringLiteral("ring"), std::nullopt,
                                 QStringLiteral("regel-token"))};
    const auto store = storeWith(h, {door});

    // The same value again: records and secrets already hold it.
    store->setMappings(store->mappings());
    store->setAutoUpdate(store->autoUpdate());
    store->setProtectHost(store->protectHost());
    EXPECT_EQ(h.defaults.totalWrites(), 0);
    EXPECT_TRUE(h.secrets.calls.isEmpty());

    store->setAutoUpdate(false);
    EXPECT_EQ(h.defaults.writeCount(SettingsStore::storageKey), 1);
    // autoUpdate is part of the base record alone, so one write is the total. appearance, changed
    // next, is held by the base record and the v2 side record, and both have to show the new
    // value.
    EXPECT_EQ(h.defaults.totalWrites(), 1) << "the side records do not carry it";
    EXPECT_FALSE(h.record(SettingsStore::storageKey).value("autoUpdate").toBool());

    store->setAppearance(AppearanceMode::dark);
    EXPECT_EQ(h.defaults.writeCount(SettingsStore::extensionsKey), 1);
    EXPECT_EQ(h.record(SettingsStore::extensionsKey).value("appearance").toString(), QStringLiteral("dark"));
    EXPECT_EQ(h.record(SettingsStore::storageKey).value("appearance").toString(), QStringLiteral("dark"));
    // The entries with their tokens are still there, but changing a plain setting does not touch
    // the keychain.
    EXPECT_TRUE(h.secrets.calls.isEmpty());
}

// A signal comes once per real change and after the store has taken the value. A slot may
// therefore use either the argument or the getter and sees the same value.
TEST(SettingsStoreWrite, ChangeSignalsCarryTheStoredValue)
{
    StoreHarness h;
    const auto store = h.make();
    SignalLog<double> volume(store.get(), &SettingsStore::miniatureVolumeChanged);
    SignalLog<QList<WebhookMapping>> mappings(store.get(), &SettingsStore::mappingsChanged);
    // Lies outside the volume range of 0 to 100, so a slot that never ran cannot be mistaken for
    // one that read a real value.
    double seen = -1;
    QObject::connect(store.get(), &SettingsStore::miniatureVolumeChanged,
                     [&](double) { seen = store->miniatureVolume(); });

    store->setMiniatureVolume(70);
    store->setMiniatureVolume(70);
    EXPECT_EQ(volume.count, 1) << "assigning the value it already has is no change";
    EXPECT_EQ(volume.last, 70.0);
    EXPECT_EQ(seen, 70.0) << "the store holds the value when the signal comes";

    // Adding an entry counts as one change of the list, and the signal carries the complete list,
    // not just the new entry.
    store->addMapping();
    EXPECT_EQ(mappings.count, 1);
    EXPECT_EQ(mappings.last, store->mappings());
}

// The pin and the console name describe one console and must not be carried over to another. Two
// addresses count as the same console if they match in their short form, even if the text differs.
TEST(SettingsStoreWrite, AnotherConsoleDropsThePinAndTheName)
{
    struct Case {
        const char* newHost;
        bool sameConsole;
    };
    // Case, surrounding white space, the https scheme, port 443 and a trailing slash make no
    // difference. Another port does, even under the same name, and an empty address counts as
    // another console too.
    const Case cases[] = {
        {"Console.LOCAL", true},
        {"  console.local \n", true},
        {"https://console.local:443", true},
        {"HTTPS://Console.Local/", true},
        {"console.local:7443", false},
        {"other.local", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newHost);
        StoreHarness h;
        const auto store = h.make();
        // The host has to come first. Setting it after the pin and the name would count as a
        // change of console and clear both again.
        store->setProtectHost(QStringLiteral("console.local"));
        store->setProtectCertificateFingerprint(QStringLiteral("AA:BB"));
        store->setProtectConsoleName(QStringLiteral("Heimkonsole"));
        SignalLog<std::optional<QString>> fingerprint(store.get(),
                                                      &SettingsStore::protectCertificateFingerprintChanged);
        SignalLog<QString> host(store.get(), &SettingsStore::protectHostChanged);

        store->setProtectHost(QString::fromUtf8(c.newHost));
        EXPECT_EQ(store->protectHost(), QString::fromUtf8(c.newHost)) << "the text is kept as given";
        // Each new text differs from the old one, so the signal comes even where the console is
        // the same.
        EXPECT_EQ(host.count, 1);
        if (c.sameConsole) {
            EXPECT_EQ(store->protectCertificateFingerprint(), QStringLiteral("AA:BB"));
            EXPECT_EQ(store->protectConsoleName(), QStringLiteral("Heimkonsole"));
            EXPECT_EQ(fingerprint.count, 0);
        } else {
            EXPECT_FALSE(store->protectCertificateFingerprint().has_value());
            EXPECT_FALSE(store->protectConsoleName().has_value());
            EXPECT_EQ(fingerprint.count, 1);
            // The outer value says that the signal came, the inner one has to be empty: listeners
            // are told that the pin is gone.
            ASSERT_TRUE(fingerprint.last.has_value());
            EXPECT_FALSE(fingerprint.last->has_value());
            // The keys disappear from the records instead of staying with an empty value. The pin
            // is looked for in the base record and the name in the v2 side record.
            EXPECT_FALSE(h.record(SettingsStore::storageKey).contains("protectCertificateFingerprint"));
            EXPECT_FALSE(h.record(SettingsStore::extensionsKey).contains("protectConsoleName"));
        }
    }
}

// Both entries share a webhook id and a camera, and they differ in whether the webhook may trigger
// them. The webhook lookup passes over the first one because it is switched off; the camera lookup
// ignores that switch and returns both.
TEST(SettingsStoreWrite, LookupsFindTheRightEntry)
{
    StoreHarness h;
    WebhookMapping off = entry(doorId, QStringLiteral("hook"));
    off.webhookTriggerEnabled = false;
    off.protectCameraId = QStringLiteral("cam-1");
    WebhookMapping on = entry(gateId, QStringLiteral("hook"));
    on.protectCameraId = QStringLiteral("cam-1");
    const auto store = storeWith(h, {off, on});

    EXPECT_EQ(store->mappingForWebhook(QStringLiteral("hook"))->entryId, gateId);
    // Webhook ids are compared with their case, so Hook does not find hook.
    EXPECT_FALSE(store->mappingForWebhook(QStringLiteral("Hook")).has_value());
    EXPECT_EQ(store->mappingForEntry(doorId)->entryId, doorId);
    EXPECT_FALSE(store->mappingForEntry(uuid("DEADBEEF-0000-4000-8000-000000000000")).has_value());
    EXPECT_EQ(store->mappingsForProtectCamera(QStringLiteral("cam-1")).size(), 2);

    // Only the switched-off entry still has this webhook id, so the lookup finds nothing and does
    // not fall back to it.
    store->removeMapping(gateId);
    EXPECT_FALSE(store->mappingForWebhook(QStringLiteral("hook")).has_value());
}

TEST(SettingsStoreWrite, EntryOperationsWriteOnlyWhenTheyChangeSomething)
{
    StoreHarness h;
    const auto store = storeWith(h, {entry(doorId)});
    const QUuid unknown = uuid("DEADBEEF-0000-4000-8000-000000000000");

    // Five calls that change nothing: sound is already on, two ids are unknown, zoom is not
    // remembered for this entry, and there is no crop to remove. Unknown ids are ignored quietly.
    store->setSoundEnabled(true, doorId);
    store->setSoundEnabled(false, unknown);
    store->saveZoom(doorId, 2.0, Point{10, 20});
    store->saveCrop(unknown, CameraCrop{}, 100, 100, 480, 270);
    store->removeCrop(doorId);
    EXPECT_EQ(h.defaults.totalWrites(), 0);
    EXPECT_FALSE(store->mappings().at(0).savedZoom.has_value()) << "zoom is not remembered for this camera";

    store->setSoundEnabled(false, doorId);
    EXPECT_FALSE(store->mappings().at(0).soundEnabled);
    EXPECT_FALSE(storedEntry(h, 0).value("soundEnabled").toBool());

    // An entry is changed by copying the list, editing the copy and assigning it, so that the
    // store can compare, clean and save it.
    QList<WebhookMapping> list = store->mappings();
    list[0].rememberZoom = true;
    store->setMappings(list);
    // With rememberZoom on, the same call is stored. The offset keeps its sign, so -20 arrives
    // unchanged.
    store->saveZoom(doorId, 2.0, Point{10, -20});
    EXPECT_EQ(store->mappings().at(0).savedZoom, (SavedCameraZoom{2.0, 10, -20}));
}

TEST(SettingsStoreWrite, CropSetsTheCroppedSizeAndRemovingItRestoresTheOriginal)
{
    StoreHarness h;
    WebhookMapping fixed = entry(doorId);
    fixed.sizeOverride = PopupSizeOverride(600.0, 338.0);
    const auto store = storeWith(h, {fixed, entry(gateId)});

    // The first pair of numbers is the cropped size, the second the size before the crop. Width 12
    // is raised to the minimum of 40, while 300 stays. The last two fields of the crop were passed
    // as 0 and are filled with 600 and 338, so the original size is kept with the crop.
    store->saveCrop(doorId, CameraCrop{0.25, 0.1, 0.5, 0.6, 0, 0}, 12, 300, 600, 338);
    WebhookMapping cropped = store->mappings().at(0);
    EXPECT_EQ(cropped.crop, (CameraCrop{0.25, 0.1, 0.5, 0.6, 600, 338}));
    EXPECT_EQ(cropped.width, 40.0);
    EXPECT_EQ(cropped.height, 300.0);
    // The override was a fixed size, so it follows the cropped size. An automatic override is left
    // alone, as the second entry shows at the end.
    EXPECT_EQ(cropped.sizeOverride, PopupSizeOverride(40.0, 300.0));
    // With a crop the record holds the entry's own size.
    EXPECT_EQ(storedEntry(h, 0).value("width").toDouble(), 40.0);

    store->removeCrop(doorId);
    const WebhookMapping restored = store->mappings().at(0);
    EXPECT_FALSE(restored.crop.has_value());
    // Back to 600 by 338, the size noted in the crop, and not to the defaults of 480 by 270.
    EXPECT_EQ(restored.width, 600.0);
    EXPECT_EQ(restored.height, 338.0);
    EXPECT_EQ(restored.sizeOverride, PopupSizeOverride(600.0, 338.0));

    // An automatic size stays automatic through crop and removal.
    store->saveCrop(gateId, CameraCrop{0, 0, 1, 1, 0, 0}, 320, 180, 480, 270);
    EXPECT_TRUE(store->mappings().at(1).sizeOverride.isAutomatic());
}

// The base record has plain width and height fields, and which size goes into them depends on the
// crop. Without one it is the override, raised to the minimum: 30 by 500 is stored as 40 by 500.
// With one it is the entry's own 350 by 200, not the override of 700 by 400.
TEST(SettingsStoreWrite, TheBaseRecordCarriesTheSizeOverrideAsTheLegacySize)
{
    StoreHarness h;
    WebhookMapping narrow = entry(doorId);
    narrow.sizeOverride = PopupSizeOverride(30.0, 500.0);
    WebhookMapping cropped = entry(gateId);
    cropped.sizeOverride = PopupSizeOverride(700.0, 400.0);
    cropped.width = 350;
    cropped.height = 200;
    cropped.crop = CameraCrop{0, 0, 0.5, 0.5, 700, 400};
    const auto store = storeWith(h, {narrow, cropped});

    EXPECT_EQ(storedEntry(h, 0).value("width").toDouble(), 40.0);
    EXPECT_EQ(storedEntry(h, 0).value("height").toDouble(), 500.0);
    EXPECT_EQ(storedEntry(h, 1).value("width").toDouble(), 350.0);
    EXPECT_EQ(storedEntry(h, 1).value("height").toDouble(), 200.0);
    EXPECT_EQ(store->mappings().at(0).width, 480.0) << "memory keeps the entry's own size";
}

// Numbers out of range are moved to the nearest limit, but NaN and infinity have no useful nearest
// value. For the volume, the margin and the auto-close time the default takes their place, so an
// infinite margin becomes 16.
TEST(SettingsStoreWrite, ValuesThatCannotBeStoredAreCleanedOnAssignment)
{
    StoreHarness h;
    const auto store = h.make();

    store->setMiniatureVolume(250);
    EXPECT_EQ(store->miniatureVolume(), 100.0);
    store->setMiniatureVolume(-1);
    EXPECT_EQ(store->miniatureVolume(), 0.0);
    store->setMiniatureVolume(notANumber);
    EXPECT_EQ(store->miniatureVolume(), 50.0);
    store->setEdgeMargin(infinity);
    EXPECT_EQ(store->edgeMargin(), 16.0);
    store->setAutoCloseTimeout(notANumber);
    EXPECT_EQ(store->autoCloseTimeout(), 30.0);

    WebhookMapping broken = entry(doorId);
    // Sizes behave differently: NaN becomes the minimum of 40, just like the 12 below, and not the
    // default width.
    broken.width = notANumber;
    broken.height = 12;
    // One number that is not finite makes the whole saved zoom or crop useless, so each is dropped
    // completely instead of being repaired. The entry itself stays.
    broken.savedZoom = SavedCameraZoom{infinity, 0, 0};
    broken.crop = CameraCrop{0, 0, notANumber, 1, 480, 270};
    store->setMappings({broken});
    const WebhookMapping& kept = store->mappings().at(0);
    EXPECT_EQ(kept.width, 40.0);
    EXPECT_EQ(kept.height, 40.0);
    EXPECT_FALSE(kept.savedZoom.has_value());
    EXPECT_FALSE(kept.crop.has_value());

    // The global time is NaN and the time for gateId is infinite, so both go. The mute for doorId
    // has a finite time and an existing entry and is the one that remains.
    store->setMuteSchedule(MuteSchedule(Date::fromSecondsSinceReference(notANumber),
                                        {{UuidText::format(doorId), Date::fromSecondsSinceReference(700000600)},
                                         {UuidText::format(gateId), Date::fromSecondsSinceReference(infinity)}}));
    EXPECT_FALSE(store->muteSchedule().globalUntil().has_value());
    EXPECT_EQ(store->muteSchedule().cameras().size(), 1);

    // Every one of these assignments reached the stored record.
    const auto stored = PersistedSettings::decode(*h.defaults.data(SettingsStore::storageKey));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->miniatureVolume, 50.0);
    EXPECT_EQ(stored->mappings.size(), 1);
    EXPECT_EQ(stored->muteSchedule->cameras().size(), 1);
}

// Mute times are computed from the harness clock, which moves only when advance is called. The end
// times can therefore be compared exactly.
TEST(SettingsStoreWrite, MutesFollowTheClock)
{
    StoreHarness h;
    const auto store = storeWith(h, {entry(doorId), entry(gateId)});
    const Date now = h.clock.now();

    store->muteAll(MuteDuration(5, MuteDuration::Unit::hours));
    store->muteAll(MuteDuration(2, MuteDuration::Unit::hours));
    EXPECT_EQ(store->muteSchedule().globalUntil(), now.addingSeconds(7200))
        << "a shorter global mute replaces a longer one";
    // The global mute is also written under the old muteUntil key, with the same end time as in
    // the schedule.
    EXPECT_EQ(h.record(SettingsStore::storageKey).value("muteUntil").toDouble(),
              now.addingSeconds(7200).secondsSinceReference());

    // 15 minutes from now is 900 seconds, and the hour for the gate is 3600. Mutes are stored
    // under the formatted id of the entry.
    store->mute(doorId, MuteDuration(15, MuteDuration::Unit::minutes));
    store->mute(gateId, MuteDuration(1, MuteDuration::Unit::hours));
    EXPECT_EQ(store->muteSchedule().cameras().value(UuidText::format(doorId)), now.addingSeconds(900));

    // Removing an entry takes its mute along, so no mute is left under an id that names nothing.
    store->removeMapping(gateId);
    EXPECT_FALSE(store->muteSchedule().cameras().contains(UuidText::format(gateId)));

    h.resetCounts();
    store->pruneMutes();
    EXPECT_EQ(h.defaults.totalWrites(), 0);
    SignalLog<MuteSchedule> schedule(store.get(), &SettingsStore::muteScheduleChanged);
    store->pruneMutes();
    EXPECT_EQ(schedule.count, 0) << "nothing expired, nothing assigned";

    // After 1000 seconds the door's 900 have run out, while the global mute of 7200 still has time
    // left. Pruning removes the first, keeps the second and reports both in one signal.
    h.clock.advance(1000);
    store->pruneMutes();
    EXPECT_EQ(schedule.count, 1);
    EXPECT_TRUE(store->muteSchedule().cameras().isEmpty());
    EXPECT_TRUE(store->muteSchedule().globalUntil().has_value());
}

// The setting and the desktop's login item can drift apart. Setting the value registers the item;
// reconciling compares the two and, if the desktop refuses, corrects the setting and not the other
// way round.
TEST(SettingsStoreWrite, LoginItemFollowsTheSetting)
{
    StoreHarness h;
    const auto store = h.make();
    EXPECT_FALSE(store->launchAtLogin());
    EXPECT_EQ(h.loginItem.registerCalls, 0) << "loading never touches the login item";

    store->setLaunchAtLogin(true);
    EXPECT_EQ(h.loginItem.current, LoginItemStatus::enabled);
    EXPECT_TRUE(h.record(SettingsStore::storageKey).value("launchAtLogin").toBool());

    // The desktop dropped the item and refuses it again: the setting follows.
    h.loginItem.current = LoginItemStatus::notRegistered;
    // Both directions fail, so the store cannot bring the desktop into line and has to give in.
    h.loginItem.registerSucceeds = h.loginItem.unregisterSucceeds = false;
    store->reconcileLaunchAtLogin();
    EXPECT_FALSE(store->launchAtLogin());
    EXPECT_FALSE(h.record(SettingsStore::storageKey).value("launchAtLogin").toBool());

    h.resetCounts();
    // The setting is now off and the item is not registered, so they agree and a second pass has
    // nothing to write.
    store->reconcileLaunchAtLogin();
    EXPECT_EQ(h.defaults.totalWrites(), 0);
}

// Two entries are added to show that each gets an id of its own. The new entry starts with ring
// and person and without personLine: the line kinds are added by the migration, not by the
// defaults.
TEST(SettingsStoreWrite, NewEntryHasTheDefaults)
{
    StoreHarness h;
    const auto store = h.make();
    store->addMapping();
    store->addMapping();
    ASSERT_EQ(store->mappings().size(), 2);
    const WebhookMapping& added = store->mappings().at(0);
    EXPECT_NE(added.entryId, store->mappings().at(1).entryId);
    EXPECT_TRUE(added.webhookId.isEmpty());
    EXPECT_EQ(added.width, 480.0);
    EXPECT_EQ(added.height, 270.0);
    EXPECT_TRUE(added.soundEnabled);
    EXPECT_EQ(added.triggers, (TriggerKindSet{TriggerKind::ring, TriggerKind::person}));
    EXPECT_TRUE(added.webhookTriggerEnabled);
    EXPECT_TRUE(added.showNameAndTime);
    EXPECT_EQ(added.streamQuality, StreamQuality::medium);
    EXPECT_TRUE(added.sizeOverride.isAutomatic());
    EXPECT_EQ(h.record(SettingsStore::storageKey).value("mappings").toArray().size(), 2);
}

// Two conditions make the console count as configured: an address that is not blank, and a key
// that was entered for this address. The key itself may appear only in the keychain.
TEST(SettingsStoreWrite, ApiKeyLivesInTheKeychainAndReportsWhetherItWasStored)
{
    StoreHarness h;
    const auto store = h.make();
    int changed = 0;
    QObject::connect(store.get(), &SettingsStore::protectAPIKeyChanged, [&] { ++changed; });
    EXPECT_FALSE(store->isProtectConfigured());

    store->setProtectHost(QStringLiteral(" \t "));
    EXPECT_TRUE(store->setProtectAPIKey(QStringLiteral("schluessel")));
    EXPECT_EQ(store->protectAPIKey(), QStringLiteral("schluessel"));
    EXPECT_FALSE(store->isProtectConfigured()) << "a blank address is no address";
    // The key belongs to the console it was entered for, none here.
    store->setProtectHost(QStringLiteral("console.local"));
    // The key was stored while the address was blank. Naming a console afterwards does not hand it
    // over, so it has to be entered again.
    EXPECT_FALSE(store->isProtectConfigured());
    EXPECT_TRUE(store->setProtectAPIKey(QStringLiteral("schluessel")));
    EXPECT_TRUE(store->isProtectConfigured());
    // Searches every stored value and not just the known records. Keys for which data gives
    // nothing count as empty.
    for (const QString& key : h.defaults.keys()) {
        EXPECT_FALSE(h.defaults.data(key).value_or(QByteArray()).contains("schluessel")) << key.toStdString();
    }

    // An empty key means removal: the keychain entry disappears, and the call still reports
    // success.
    EXPECT_TRUE(store->setProtectAPIKey(QString()));
    EXPECT_FALSE(h.secret(KeychainStore::apiKeyService, KeychainStore::defaultAccount).has_value());
    EXPECT_FALSE(store->isProtectConfigured());

    h.makeKeychainRefuseWrites();
    LogCapture log;
    // The caller learns of the failure from the return value, and the log gets exactly one line
    // about it.
    EXPECT_FALSE(store->setProtectAPIKey(QStringLiteral("neu")));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("SettingsStore: the console API key could not be stored")).size(),
              1);
    EXPECT_FALSE(log.lines().join(' ').contains(QStringLiteral("neu ")));
    EXPECT_EQ(changed, 4);
}

// The API key belongs to the console it was entered for: it is never handed
// to another address, also one the wizard stores it for before the address
// itself is saved.
TEST(SettingsStoreWrite, TheApiKeyIsOnlyUsedForTheConsoleItWasEnteredFor)
{
    StoreHarness h;
    const auto store = h.make();
    store->setProtectHost(QStringLiteral("konsole.local"));
    ASSERT_TRUE(store->setProtectAPIKey(QStringLiteral("schluessel")));
    const struct {
        const char* host;
        bool keyUsed;
    } hosts[] = {
        {"other.example", false},
        {"KONSOLE.local:443", true},
        {"konsole.local:7443", false},
        {"https://konsole.local", true},
    };
    // Changing the address withholds the key but does not delete it. After other.example it reads
    // as empty, and it is back as soon as KONSOLE.local:443 names the same console again.
    for (const auto& host : hosts) {
        store->setProtectHost(QString::fromLatin1(host.host));
        EXPECT_EQ(store->protectAPIKey(), host.keyUsed ? QStringLiteral("schluessel") : QString()) << host.host;
        EXPECT_EQ(store->isProtectConfigured(), host.keyUsed) << host.host;
    }

    TestEventLoop::ensureApplication();
    // Empty means that the answer has not come yet, which a plain bool could not tell apart from a
    // failure. The answer arrives through the event loop, so an application object is needed
    // first.
    std::optional<bool> stored;
    QObject context;
    store->storeProtectAPIKey(QStringLiteral("neu"), QStringLiteral("ferienhaus.example"), &context,
                              [&stored](bool ok) { stored = ok; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored);
    // The address is still that of konsole.local. The new key replaced the old one but belongs to
    // ferienhaus.example, so neither is returned until the address changes.
    EXPECT_EQ(store->protectAPIKey(), QString()) << "stored for ferienhaus.example";
    store->setProtectHost(QStringLiteral("ferienhaus.example"));
    EXPECT_EQ(store->protectAPIKey(), QStringLiteral("neu"));
    // The tie between key and console is stored as well, so it also holds after a relaunch.
    EXPECT_EQ(h.relaunch()->protectAPIKey(), QStringLiteral("neu"));
}

// A key an older version stored without its console belongs to the console
// the settings name at the first start that reads it, when its certificate
// was confirmed. Else (an older version's import of a file naming another
// console leaves none confirmed) it cannot be told whose key it is: it is
// asked for again, never handed to that console.
TEST(SettingsStoreWrite, AnOlderVersionsKeyIsTiedToTheStoredConsoleOnlyWhenItWasConfirmed)
{
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "never confirmed");
        StoreHarness h;
        {
            const auto store = h.make();
            store->setProtectHost(QStringLiteral("konsole.local"));
            if (confirmed)
                store->setProtectCertificateFingerprint(QStringLiteral("AA:BB:CC"));
            // The key is stored after the address and so is tied to konsole.local at first. The
            // block ends this store before the keychain is changed behind it.
            ASSERT_TRUE(store->setProtectAPIKey(QStringLiteral("schluessel")));
        }
        // Takes away only the note that says which console the key belongs to. The key itself
        // stays, which is the state an older version leaves behind.
        TestKeychain::current().remove(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount);
        auto store = h.relaunch();
        if (!confirmed) {
            EXPECT_EQ(store->protectAPIKey(), QString());
            EXPECT_FALSE(store->isProtectConfigured());
            // The key is deleted and not merely withheld, so a later start cannot tie it to
            // whatever address is stored by then.
            EXPECT_FALSE(h.secret(KeychainStore::apiKeyService, KeychainStore::defaultAccount));
            // The next start has nothing left to tie.
            store = h.relaunch();
            EXPECT_EQ(store->protectAPIKey(), QString());
            EXPECT_FALSE(h.defaults.contains(SettingsStore::apiKeyConsoleBeforeImportKey));
            continue;
        }
        EXPECT_EQ(store->protectAPIKey(), QStringLiteral("schluessel"));
        // The start writes the missing note, in the short form of the address. From here on the
        // key follows the same rules as one entered in this version.
        EXPECT_EQ(h.secret(KeychainStore::apiKeyConsoleService, KeychainStore::defaultAccount),
                  QStringLiteral("konsole.local"));
        // After the change of address the relaunch finds a note for konsole.local and does not tie
        // the key anew to other.example.
        store->setProtectHost(QStringLiteral("other.example"));
        EXPECT_EQ(h.relaunch()->protectAPIKey(), QString());
    }
}

// The relay's webhook token comes in the user defaults (a relay
// configuration, an older version); the start moves it into the keychain,
// and takes the copy in clear away once the keychain holds it. A keychain
// that cannot take it (refusing writes, or locked until later) leaves the
// copy where it is: it is not lost.
TEST(SettingsStoreWrite, TheRelayTokenLeavesTheUserDefaultsOnceTheKeychainHoldsIt)
{
    TestEventLoop::ensureApplication();
    const QString token = QStringLiteral("k3y0123456789abcdefghijklmnopqrstuvwxyz");
    // A refusing keychain can be read but takes no writes, and the token stays in the defaults for
    // good in this test. A locked one answers later, so the move has to be made up for.
    enum class Keychain { open, refusing, lockedUntilLater };
    for (const Keychain keychain : {Keychain::open, Keychain::refusing, Keychain::lockedUntilLater}) {
        SCOPED_TRACE(int(keychain));
        StoreHarness h;
        h.defaults.setData(AppConfig::webhookTokenKey, token.toUtf8());
        if (keychain == Keychain::refusing) {
            h.makeKeychainRefuseWrites();
        }
        if (keychain == Keychain::lockedUntilLater) {
            h.makeKeychainUnreadable();
        }
        const auto store = h.make();
        // Two of the three cases expect that nothing is moved. There is no condition to wait for
        // then, so the event loop simply runs for a fixed time.
        TestEventLoop::spin(50);
        const bool movedAtStart = keychain == Keychain::open;
        // The two checks belong together: the token is either in the defaults or in the keychain,
        // and in no case missing from both.
        EXPECT_EQ(h.defaults.contains(AppConfig::webhookTokenKey), !movedAtStart);
        EXPECT_EQ(h.secret(AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount).has_value(),
                  movedAtStart);
        if (keychain == Keychain::lockedUntilLater) {
            // The order matters. The keychain has to be readable again and reread before
            // secretsUnlocked tells the store to try the move once more.
            h.keyring->readFailures.clear();
            TestKeychain::current().retryUnreadable();
            store->secretsUnlocked();
            // The copy in the defaults is removed last, so once it is gone the keychain must
            // already hold the token, as the next line checks.
            EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !h.defaults.contains(AppConfig::webhookTokenKey); }));
            EXPECT_EQ(h.secret(AppConfig::relayWebhookTokenService, AppConfig::relayTokenAccount), token);
        }
    }
}
