/*
 * Checks what a settings store makes of the data it finds when it is built: no data, an old
 * record, a current one with two side records, a damaged one, or one with values out of range. A
 * test puts a fixture or raw bytes into the harness defaults and calls make, which loads, repairs
 * and writes back. The input therefore has to be in place before make. The tests then compare the
 * values in memory with the stored records, the write counts and the captured log. A relaunch over
 * the same data shows whether the result of the first load survives the next one.
 */
#include "Support/LogCapture.h"
#include "Support/SettingsStoreHarness.h"

#include <gtest/gtest.h>

namespace {

// Ends with a space, so a test can append the backup key directly to get the complete expected
// line.
const QString decodeFailurePrefix =
    QStringLiteral("SettingsStore: persisted settings could not be decoded; preserved raw data under ");

// A set has no order of its own, so comparisons go through the ordered list of names. In that
// order the line kinds stand after the base kinds: person and vehicle come before personLine and
// vehicleLine.
QStringList rawValues(const TriggerKindSet& kinds)
{
    return TriggerKinds::orderedRawValues(kinds);
}

} // namespace

// With no record stored, each value comes from a default, except launchAtLogin, which is taken
// from the login item, and the installation id, which is generated. The login item therefore has
// to be set before make.
TEST(SettingsStoreLoad, FreshInstallationStartsWithDefaultsAndWritesEverythingOnce)
{
    StoreHarness h;
    h.loginItem.current = LoginItemStatus::enabled;
    const auto store = h.make();

    EXPECT_TRUE(store->mappings().isEmpty());
    EXPECT_EQ(store->defaultPosition(), PopupPosition::right);
    EXPECT_EQ(store->edgeMargin(), 16.0);
    EXPECT_EQ(store->autoCloseTimeout(), 30.0);
    EXPECT_EQ(store->screenTarget(), ScreenTarget::main);
    EXPECT_EQ(store->popupLayoutMode(), PopupLayoutMode::miniature);
    EXPECT_EQ(store->miniatureVolume(), 50.0);
    EXPECT_EQ(store->appearance(), AppearanceMode::system);
    EXPECT_EQ(store->muteShort(), MuteDuration::defaultShort());
    EXPECT_EQ(store->muteLong(), MuteDuration::defaultLong());
    EXPECT_TRUE(store->autoUpdate());
    EXPECT_TRUE(store->launchAtLogin()) << "follows the login item the desktop reports";
    EXPECT_FALSE(store->protectCertificateFingerprint().has_value());
    EXPECT_TRUE(store->protectHost().isEmpty());
    // The id is 32 characters, lower-case and without hyphens. Its value differs between
    // installations, so the test checks its form here and compares its value with the stored
    // record further down.
    EXPECT_EQ(store->installationId().size(), 32);
    EXPECT_EQ(store->installationId(), store->installationId().toLower());
    EXPECT_EQ(store->installationId().count(QLatin1Char('-')), 0);

    // Exactly one write per record: a load that saved after each filled-in default would count
    // higher, and one that kept its defaults in memory alone would count 0.
    for (const QString& key :
         {SettingsStore::storageKey, SettingsStore::extensionsKey, SettingsStore::extensionsV3Key}) {
        EXPECT_EQ(h.defaults.writeCount(key), 1) << key.toStdString();
    }
    // Both migration flags are set although there was nothing to migrate. Otherwise the next
    // launch would treat entries made in this one as old and change them.
    EXPECT_TRUE(h.defaults.boolean(SettingsStore::chipDefaultOnKey));
    EXPECT_TRUE(h.defaults.boolean(SettingsStore::lineTriggersKey));
    EXPECT_EQ(h.record(SettingsStore::storageKey).value("installationId").toString(), store->installationId());
    EXPECT_TRUE(h.secrets.calls.isEmpty()) << "no tokens to load, no orphans to look for";

    // The next launch reads back what was written and writes nothing.
    h.resetCounts();
    // The login item now reports the opposite of what was stored. launchAtLogin still reads true
    // afterwards, so the desktop's state decides only when no record exists.
    h.loginItem.current = LoginItemStatus::notRegistered;
    const auto again = h.relaunch();
    EXPECT_EQ(again->installationId(), store->installationId());
    EXPECT_TRUE(again->launchAtLogin());
    EXPECT_EQ(h.defaults.totalWrites(), 0);
}

// Loads one old record in which its three entries differ in what they lack, so that each fallback
// is visible on its own. It then loads the result again to show that the migrations do not repeat.
TEST(SettingsStoreLoad, LegacyRecordGoesThroughEveryMigration)
{
    StoreHarness h;
    h.loadFixture(QStringLiteral("legacy-2.0"));
    const auto store = h.make();

    // An ASSERT, because the references below index the list. With fewer than three entries the
    // test has to stop here instead of reading past the end.
    ASSERT_EQ(store->mappings().size(), 3);
    const WebhookMapping& garten = store->mappings().at(0);
    const WebhookMapping& einfahrt = store->mappings().at(1);
    const WebhookMapping& hof = store->mappings().at(2);

    // The old global size for entries without size keys of their own.
    EXPECT_EQ(garten.width, 640.0);
    // Width and height fall back separately. The old global size is 640 by 360: garten takes both
    // values, einfahrt takes the 640 but keeps its own height of 300, and hof takes only the 360.
    EXPECT_EQ(garten.height, 360.0);
    EXPECT_TRUE(garten.sizeOverride.isAutomatic()) << "the override stays as decoded";
    EXPECT_EQ(einfahrt.width, 640.0) << "a null widthOverride is no stored width";
    EXPECT_EQ(einfahrt.height, 300.0);
    EXPECT_EQ(hof.width, 480.0) << "\"width\": null counts as a stored width";
    EXPECT_EQ(hof.height, 360.0);

    // The chip is switched on and the line kinds join their base kinds.
    EXPECT_TRUE(garten.showNameAndTime);
    // Only kinds that have a line counterpart gain one. For einfahrt, ring and animal become ring,
    // animal and animalLine; motion on hof stays alone.
    EXPECT_EQ(rawValues(garten.triggers), QStringList({"person", "vehicle", "personLine", "vehicleLine"}));
    EXPECT_EQ(rawValues(einfahrt.triggers), QStringList({"ring", "animal", "animalLine"}));
    EXPECT_EQ(rawValues(hof.triggers), QStringList({"motion"}));
    EXPECT_TRUE(h.defaults.boolean(SettingsStore::chipDefaultOnKey));
    EXPECT_TRUE(h.defaults.boolean(SettingsStore::lineTriggersKey));

    // The old single mute becomes the schedule's global mute.
    EXPECT_EQ(store->muteSchedule().globalUntil(), Date::fromSecondsSinceReference(700003600));
    EXPECT_EQ(store->defaultPosition(), PopupPosition::right);
    EXPECT_EQ(store->screenTarget(), ScreenTarget::mouse);
    EXPECT_EQ(store->edgeMargin(), 12.0);
    EXPECT_FALSE(store->launchAtLogin());
    EXPECT_EQ(store->installationId(), QStringLiteral("3f2a9c1e5b7d4e8f9a0b1c2d3e4f5a6b"));

    // The button token moves into the keychain and out of the record.
    ASSERT_EQ(garten.actions.size(), 1);
    // In memory the entry still carries its token after the move, so code that runs the button
    // needs no lookup of its own. Only the stored form loses it.
    EXPECT_EQ(garten.actions.at(0).bearerToken, QStringLiteral("tor-secret"));
    EXPECT_EQ(h.secret(KeychainStore::actionTokenService, QStringLiteral("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF")),
              QStringLiteral("tor-secret"));
    // Searches the raw bytes instead of a single field, so the token must not be left under any
    // key. The old global size is gone as well, since the entries now hold their sizes themselves.
    EXPECT_FALSE(h.defaults.data(SettingsStore::storageKey)->contains("tor-secret"));
    EXPECT_FALSE(h.defaults.data(SettingsStore::storageKey)->contains("defaultWidth"));

    // The next launch finds the migrated entries and changes nothing. (An
    // entry with a full size override is stored with the override as its
    // width and height, so only the first entry reads back identical.)
    h.resetCounts();
    // The first store is still alive here, which keeps the reference garten valid for the
    // comparison with the newly loaded entry.
    const auto again = h.relaunch();
    EXPECT_EQ(again->mappings().at(0), garten);
    EXPECT_EQ(h.defaults.totalWrites(), 0);
}

// The two migrations have separate flags, and this fixture needs just one of them. The chip
// setting stays false, while person, animal and vehicle gain their line kinds; package has none
// and stays as it is.
TEST(SettingsStoreLoad, EachMigrationRunsOnlyWhileItsFlagIsUnset)
{
    StoreHarness h;
    h.loadFixture(QStringLiteral("v2.1-before-line-triggers"));
    const auto store = h.make();
    const WebhookMapping& einfahrt = store->mappings().at(0);
    EXPECT_FALSE(einfahrt.showNameAndTime) << "the chip migration ran long ago";
    EXPECT_EQ(rawValues(einfahrt.triggers),
              QStringList({"person", "package", "animal", "vehicle", "personLine", "vehicleLine", "animalLine"}));
    EXPECT_TRUE(h.defaults.boolean(SettingsStore::lineTriggersKey));

    // Once set, a flag keeps the user's later choices.
    QList<WebhookMapping> list = store->mappings();
    // The user takes personLine away again. If the migration ran a second time, the relaunch would
    // add it back and the comparison below would fail.
    list[0].triggers = {TriggerKind::person};
    store->setMappings(list);
    const auto again = h.relaunch();
    EXPECT_EQ(again->mappings().at(0).triggers, TriggerKindSet{TriggerKind::person});
}

// A load that fails on a damaged record leaves the migration flags unset. Entries saved in that
// session are therefore migrated at the next launch, even values that were set on purpose:
// showNameAndTime goes from false to true, and person gains personLine.
TEST(SettingsStoreLoad, AfterADamagedRecordTheNextLaunchStillMigrates)
{
    StoreHarness h;
    h.defaults.setData(SettingsStore::storageKey, Fixtures::bytes(QStringLiteral("settings/damaged/truncated.json")));
    {
        // Swallows the decode failure line this load logs. The block ends the first store before
        // the relaunch, so the second one works from the stored data alone.
        LogCapture quiet;
        const auto store = h.make();
        WebhookMapping mapping;
        mapping.label = QStringLiteral("Neu");
        mapping.showNameAndTime = false;
        mapping.triggers = {TriggerKind::person};
        store->setMappings({mapping});
    }
    const auto store = h.relaunch();
    EXPECT_TRUE(store->mappings().at(0).showNameAndTime);
    // The parentheses keep the preprocessor from splitting the braced list into two macro
    // arguments at its comma.
    EXPECT_EQ(store->mappings().at(0).triggers, (TriggerKindSet{TriggerKind::person, TriggerKind::personLine}));
}

// Precedence runs from the v3 side record over v2 to the base record, decided for each value
// separately. A value missing in v3 falls through to v2, and what neither side record gives, such
// as the certificate fingerprint, comes from the base.
TEST(SettingsStoreLoad, SideRecordsWinOverTheBaseRecord)
{
    StoreHarness h;
    h.loadFixture(QStringLiteral("current-with-side-records"));
    const auto store = h.make();

    ASSERT_EQ(store->mappings().size(), 2);
    const WebhookMapping& tuer = store->mappings().at(0);
    const WebhookMapping& garage = store->mappings().at(1);

    EXPECT_EQ(tuer.protectCameraId, QStringLiteral("cam-side"));
    // An unknown trigger name costs only that name; the entry and the rest of its triggers stay.
    // An unreadable value in the base record is treated far more strictly, see
    // DamagedBaseRecordIsKeptAsideWithItsSideRecords.
    EXPECT_EQ(rawValues(tuer.triggers), QStringList({"person"})) << "an unknown name is dropped";
    EXPECT_TRUE(tuer.chimeOnOpen);
    EXPECT_FALSE(tuer.showNameAndTime) << "v3 says nothing, so v2 decides";
    EXPECT_EQ(tuer.sizeOverride, PopupSizeOverride(720.0, std::nullopt));
    EXPECT_EQ(tuer.streamQuality, StreamQuality::low);
    ASSERT_EQ(tuer.eventRules.size(), 1);
    ASSERT_EQ(tuer.actions.size(), 1);
    EXPECT_EQ(tuer.actions.at(0).icon, ActionIcon::house);
    EXPECT_TRUE(tuer.actions.at(0).confirmBeforeRun);
    EXPECT_FALSE(tuer.actions.at(0).soundId.has_value()) << "a v3 button entry without a sound means none";

    // Side records find their entry by the text of its id, and that comparison respects case. The
    // same id in lower case is a stray key, so garage keeps the values it has without it.
    EXPECT_FALSE(garage.chimeOnOpen) << "a lower-case side-record key matches nothing";
    EXPECT_FALSE(garage.showNameAndTime);
    EXPECT_EQ(garage.streamQuality, StreamQuality::high);

    EXPECT_EQ(store->appearance(), AppearanceMode::dark);
    EXPECT_EQ(store->popupLayoutMode(), PopupLayoutMode::full);
    EXPECT_EQ(store->miniatureVolume(), 100.0);
    EXPECT_EQ(store->muteShort(), MuteDuration(5, MuteDuration::Unit::minutes));
    EXPECT_EQ(store->muteLong(), MuteDuration::defaultLong());
    EXPECT_EQ(store->protectHost(), QStringLiteral("console.local"));
    EXPECT_EQ(store->protectConsoleName(), QStringLiteral("Heimkonsole Pro"));
    EXPECT_TRUE(store->protectCertificateFingerprint()->startsWith(QStringLiteral("AB:CD"))) << "from the base record";
    EXPECT_TRUE(store->showAllActiveCameras());
    EXPECT_FALSE(store->autoUpdate());
    EXPECT_TRUE(store->disableDuringDND());
    EXPECT_EQ(store->defaultPosition(), PopupPosition::left);

    // The running mute of an existing entry stays; the other entry is gone.
    EXPECT_EQ(store->muteSchedule().cameras().keys(), QStringList({"11111111-2222-4333-8444-555555555555"}));

    // Flags were set: no migration touched the entries.
    EXPECT_EQ(rawValues(garage.triggers), QStringList({"vehicle", "vehicleLine"}));

    // The rewritten records come from the entries: the stray key is gone
    // and the stream quality survives the next launch.
    const QJsonObject v2 = h.record(SettingsStore::extensionsKey);
    EXPECT_FALSE(v2.value("mappings").toObject().contains("66666666-7777-4888-8999-aaaaaaaaaaaa"));
    EXPECT_TRUE(v2.value("mappings").toObject().contains("66666666-7777-4888-8999-AAAAAAAAAAAA"));
    h.resetCounts();
    const auto again = h.relaunch();
    EXPECT_EQ(again->mappings().at(0), tuer);
    EXPECT_EQ(again->mappings().at(1).streamQuality, StreamQuality::high);
    // Loading writes the second side record from the base record's entries
    // first and from the overlaid ones after; the others stay untouched.
    EXPECT_EQ(h.defaults.writeCount(SettingsStore::storageKey), 0);
    // The two records are counted one by one instead of through totalWrites, because the v3 writes
    // described above would be part of that total.
    EXPECT_EQ(h.defaults.writeCount(SettingsStore::extensionsKey), 0);
}

// A base record that cannot be decoded is given up as a whole, with no attempt to rescue single
// fields. All three records are copied byte for byte to backup keys first and then replaced by
// fresh ones.
TEST(SettingsStoreLoad, DamagedBaseRecordIsKeptAsideWithItsSideRecords)
{
    const char* fixtures[] = {"missing-mappings.json", "edge-margin-text.json", "entry-width-text.json",
                              "unknown-screen.json", "truncated.json"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        StoreHarness h;
        const QByteArray damaged = Fixtures::bytes(QStringLiteral("settings/damaged/") + QLatin1String(name));
        h.defaults.setData(SettingsStore::storageKey, damaged);
        // Both side records are well-formed, yet they are set aside too, since they only extend
        // the entries of the base record. This is why appearance reads system below and not dark.
        h.defaults.setData(SettingsStore::extensionsKey, QByteArrayLiteral("{\"appearance\":\"dark\"}"));
        h.defaults.setData(SettingsStore::extensionsV3Key, QByteArrayLiteral("{\"mappings\":{}}"));
        LogCapture log;
        const auto store = h.make();

        EXPECT_EQ(h.defaults.data(SettingsStore::corruptedBackupKey), damaged);
        EXPECT_EQ(h.defaults.data(QStringLiteral("settingsExtensionsV2.corrupted-backup")),
                  QByteArrayLiteral("{\"appearance\":\"dark\"}"));
        EXPECT_EQ(h.defaults.data(QStringLiteral("settingsExtensionsV3.corrupted-backup")),
                  QByteArrayLiteral("{\"mappings\":{}}"));
        // Comparing the whole list demands exactly one such line per load. It names the backup of
        // the base record, not those of the side records.
        EXPECT_EQ(log.linesStartingWith(decodeFailurePrefix),
                  QStringList(decodeFailurePrefix + SettingsStore::corruptedBackupKey + ", using in-memory defaults"));

        // Fresh values replace all three records; the flags stay unset.
        EXPECT_EQ(store->appearance(), AppearanceMode::system);
        EXPECT_TRUE(PersistedSettings::decode(*h.defaults.data(SettingsStore::storageKey)).has_value());
        EXPECT_FALSE(h.defaults.data(SettingsStore::extensionsKey)->contains("dark"));
        // The flags are absent, not false. The next launch will therefore run both migrations, as
        // AfterADamagedRecordTheNextLaunchStillMigrates shows.
        EXPECT_FALSE(h.defaults.contains(SettingsStore::chipDefaultOnKey));
        EXPECT_FALSE(h.defaults.contains(SettingsStore::lineTriggersKey));
        // Not one keychain call during this load, so tokens belonging to entries that now exist
        // only in the backup are not deleted by it.
        EXPECT_TRUE(h.secrets.calls.isEmpty());
    }
}

// The first backup has a fixed key and is never overwritten. Later ones get that key plus a dot
// and a time stamp, and at most three of them stay. With four later damages, the second one has to
// go.
TEST(SettingsStoreLoad, LaterDamagedRecordsAreKeptBesideTheFirst)
{
    StoreHarness h;
    h.defaults.setData(SettingsStore::corruptedBackupKey, QByteArrayLiteral("first damage"));
    const QStringList later = {"second damage", "third damage", "fourth damage", "fifth damage"};
    for (const QString& damage : later) {
        // Each load replaces the damaged records with fresh ones, so every pass has to put the
        // damage back. The v3 record is removed to leave v2 as the only side record beside it.
        h.defaults.setData(SettingsStore::storageKey, damage.toUtf8());
        h.defaults.setData(SettingsStore::extensionsKey, ("v2 of " + damage).toUtf8());
        h.defaults.remove(SettingsStore::extensionsV3Key);
        LogCapture log;
        h.make();
        EXPECT_EQ(log.linesStartingWith(decodeFailurePrefix).size(), 1);
        // The stamp in the backup key comes from this clock. Moving it on by a minute gives each
        // pass a key of its own and a clear order of age.
        h.clock.advance(60);
    }

    EXPECT_EQ(h.defaults.data(SettingsStore::corruptedBackupKey), QByteArrayLiteral("first damage"))
        << "the first backup is never replaced";
    QStringList keptBases;
    QStringList keptSides;
    for (const QString& key : h.defaults.keys()) {
        // The trailing dot leaves out the first backup, whose key has no stamp. The stamps put
        // year, month and day first, so sorting the keys as text also sorts them by time.
        if (key.startsWith(SettingsStore::corruptedBackupKey + QLatin1Char('.'))) {
            keptBases.append(QString::fromUtf8(*h.defaults.data(key)));
        }
        if (key.startsWith(QStringLiteral("settingsExtensionsV2.corrupted-backup."))) {
            keptSides.append(QString::fromUtf8(*h.defaults.data(key)));
        }
    }
    // The newest three later ones, each with the side record found with it.
    EXPECT_EQ(keptBases, QStringList({"third damage", "fourth damage", "fifth damage"}));
    EXPECT_EQ(keptSides, QStringList({"v2 of third damage", "v2 of fourth damage", "v2 of fifth damage"}));
    EXPECT_TRUE(h.defaults.contains(QStringLiteral("nevrel.settings.corrupted-backup.20230308T202940Z")))
        << h.defaults.keys().join(' ').toStdString();
}

// Three backups already fill the limit, and their stamps of 2040 lie after the test clock. By
// stamp alone the new backup would be the oldest and would be dropped at once. It has to stay, and
// 20400101 goes instead.
TEST(SettingsStoreLoad, LaterBackupsStayAtTheirLimitWhenTheClockStandsBeforeThem)
{
    // Backups stamped by a clock that was ahead (or a clock set back since).
    StoreHarness h;
    const QString prefix = SettingsStore::corruptedBackupKey + QLatin1Char('.');
    h.defaults.setData(SettingsStore::corruptedBackupKey, QByteArrayLiteral("first damage"));
    for (const char* stamp : {"20400101T000000Z", "20400102T000000Z", "20400103T000000Z"}) {
        h.defaults.setData(prefix + QLatin1String(stamp), QByteArrayLiteral("damage of ") + stamp);
    }
    h.defaults.setData(SettingsStore::storageKey, QByteArrayLiteral("new damage"));
    {
        LogCapture quiet;
        h.make();
    }
    QStringList kept;
    for (const QString& key : h.defaults.keys()) {
        if (key.startsWith(prefix)) {
            kept.append(QString::fromUtf8(*h.defaults.data(key)));
        }
    }
    EXPECT_EQ(kept, QStringList({"new damage", "damage of 20400102T000000Z", "damage of 20400103T000000Z"}))
        << "the newest damage stays, the oldest backup makes room";
}

// The volume is limited to 0 to 100, the host is brought to its short form, and a missing or empty
// installation id is replaced. Values that already fit pass through unchanged.
TEST(SettingsStoreLoad, InstallationIdVolumeAndHostAreCleanedOnLoad)
{
    // extra is merged into an otherwise complete base record. newId tells whether the load has to
    // generate an installation id.
    struct Case {
        QJsonObject extra;
        double volume;
        QString host;
        bool newId;
    };
    // 250 becomes 100, -3 becomes 0, and a missing volume becomes 50. The host loses its https
    // scheme, its capitals and port 443, while 7443 stays because it is part of the address. The
    // id abc is kept despite its length, since only an empty or missing one is replaced.
    const Case cases[] = {
        {{{"installationId", ""}, {"miniatureVolume", 250}}, 100.0, QString(), true},
        {{{"installationId", "abc"}, {"miniatureVolume", -3}, {"protectHost", "HTTPS://Console.Local:443"}},
         0.0,
         "console.local",
         false},
        {{{"protectHost", "[FE80::1]:7443"}}, 50.0, "[fe80::1]:7443", true},
        {{{"miniatureVolume", 42.5}, {"protectHost", "  "}}, 42.5, "  ", true},
    };
    for (const Case& c : cases) {
        StoreHarness h;
        h.setFlags();
        h.defaults.setData(SettingsStore::storageKey, baseRecord({}, c.extra));
        const auto store = h.make();
        EXPECT_EQ(store->miniatureVolume(), c.volume);
        EXPECT_EQ(store->protectHost(), c.host);
        if (c.newId) {
            EXPECT_EQ(store->installationId().size(), 32);
            // The generated id has to be in the record as well, or each launch would make up
            // another one.
            EXPECT_EQ(h.record(SettingsStore::storageKey).value("installationId").toString(), store->installationId());
        } else {
            EXPECT_EQ(store->installationId(), QStringLiteral("abc"));
        }
    }
}

// A hand-edited record with values the settings page cannot set loads
// with the nearest values it can set; the rest of the record stays, and
// nothing is set aside as damaged.
TEST(SettingsStoreLoad, HandEditedMarginAndAutoCloseAreBroughtIntoRange)
{
    struct Case {
        double edgeMargin;
        double autoCloseTimeout;
        double loadedMargin;
        double loadedAutoClose;
    };
    // The margin ranges from 0 to 120 and the auto-close time from 0 to 300. So 99999 loads as 120
    // and -5 as 0, the limits themselves pass unchanged, and 17.5 is not rounded.
    const Case cases[] = {
        {99999, -5, 120, 0}, {-3, 100000, 0, 300}, {120, 300, 120, 300}, {0, 0, 0, 0}, {17.5, 12, 17.5, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edgeMargin);
        StoreHarness h;
        h.setFlags();
        // The entry, the appearance and the host are there to show that the rest of the record
        // survives. A number out of range is corrected in place, whereas text in a number field
        // makes the whole record count as damaged.
        const QJsonArray entries{QJsonObject{{"entryId", "11111111-2222-4333-8444-555555555555"},
                                             {"webhookId", "tuer"},
                                             {"rtspsURL", ""},
                                             {"label", "Haustür"}}};
        h.defaults.setData(SettingsStore::storageKey, baseRecord(entries, {{"edgeMargin", c.edgeMargin},
                                                                           {"autoCloseTimeout", c.autoCloseTimeout},
                                                                           {"appearance", "dark"},
                                                                           {"protectHost", "console.local"}}));
        const auto store = h.make();
        EXPECT_EQ(store->edgeMargin(), c.loadedMargin);
        EXPECT_EQ(store->autoCloseTimeout(), c.loadedAutoClose);
        ASSERT_EQ(store->mappings().size(), 1);
        EXPECT_EQ(store->mappings().at(0).label, QStringLiteral("Haustür"));
        EXPECT_EQ(store->appearance(), AppearanceMode::dark);
        EXPECT_EQ(store->protectHost(), QStringLiteral("console.local"));
        EXPECT_FALSE(h.defaults.contains(SettingsStore::corruptedBackupKey));
        // The corrected numbers are also written back, so the stored record agrees with memory
        // after this one load.
        EXPECT_EQ(h.record(SettingsStore::storageKey).value("edgeMargin").toDouble(), c.loadedMargin);
        EXPECT_EQ(h.record(SettingsStore::storageKey).value("autoCloseTimeout").toDouble(), c.loadedAutoClose);
    }
}

// The old muteUntil value fills the global mute of a schedule that has none. All three camera
// mutes carry the same time, so only their keys decide: one names no entry and one is in lower
// case, and both are dropped.
TEST(SettingsStoreLoad, StoredMutesAreMigratedAndPruned)
{
    StoreHarness h;
    h.setFlags();
    const QString entry = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const QJsonArray mappings{QJsonObject{{"entryId", entry}, {"webhookId", "a"}, {"rtspsURL", ""}, {"label", "A"}}};
    h.defaults.setData(
        SettingsStore::storageKey,
        baseRecord(mappings, {{"muteUntil", 700003600},
                              {"muteSchedule",
                               QJsonObject{{"cameras", QJsonObject{{entry, 700000600},
                                                                   {"DEADBEEF-0000-4000-8000-000000000000", 700000600},
                                                                   {entry.toLower(), 700000600}}}}}}));
    const auto store = h.make();
    EXPECT_EQ(store->muteSchedule().globalUntil(), Date::fromSecondsSinceReference(700003600));
    EXPECT_EQ(store->muteSchedule().cameras().keys(), QStringList({entry}));
    // The global mute is still found under its old key after the migration, next to the schedule.
    EXPECT_EQ(h.record(SettingsStore::storageKey).value("muteUntil").toDouble(), 700003600.0);
}
