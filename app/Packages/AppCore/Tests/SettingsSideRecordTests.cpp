/*
 * Checks two optional side records, SettingsExtensions and SettingsExtensionsV3, and how they are
 * laid over base settings. JSON text goes through the v2 and v3 helpers into records, where a bad
 * field is dropped but a root that is not an object fails the decode. The merge tests then build
 * records directly and resolve one entry or button from base, v2 and v3, with v3 on top. Absent
 * and empty must stay distinct throughout, because an absent field lets the lower layer decide
 * while an empty list replaces it.
 */
#include "AppCore/JsonRead.h"
#include "AppCore/SettingsExtensions.h"
#include "AppCore/SettingsExtensionsV3.h"
#include "AppCore/SettingsMerge.h"
#include "AppCore/UuidText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString entry = "E0000000-0000-4000-8000-000000000001";
const QString button = "B0000000-0000-4000-8000-000000000001";
// Each layer has its own sound, so a merge result shows which layer won. The parse results are
// dereferenced unchecked during static initialisation, so these texts must stay valid UUIDs.
const QUuid soundBase = *UuidText::parse(u"50000000-0000-4000-8000-0000000000BA");
const QUuid soundV2 = *UuidText::parse(u"50000000-0000-4000-8000-0000000000F2");
const QUuid soundV3 = *UuidText::parse(u"50000000-0000-4000-8000-0000000000F3");

// A fatal ASSERT cannot be used in a function that returns a value. A failed decode is therefore
// recorded with its JSON, and the test goes on with an empty record.
SettingsExtensions v2(const char* json)
{
    const auto record = SettingsExtensions::decode(QByteArray(json));
    EXPECT_TRUE(record) << json;
    return record.value_or(SettingsExtensions{});
}

SettingsExtensionsV3 v3(const char* json)
{
    const auto record = SettingsExtensionsV3::decode(QByteArray(json));
    EXPECT_TRUE(record) << json;
    return record.value_or(SettingsExtensionsV3{});
}

// The number is zero-padded to twelve decimal digits to fill the last UUID group: rule(3) ends in
// 000000000003. Equal numbers give equal rules, so lists can be compared by value.
EventRule rule(int n)
{
    return EventRule(*UuidText::parse(QString("11111111-1111-4111-8111-%1").arg(n, 12, 10, QChar('0'))), "person");
}

} // namespace

TEST(SettingsExtensions, EmptyObjectAndNonObjects)
{
    const SettingsExtensions empty = v2("{}");
    EXPECT_EQ(empty, SettingsExtensions{});
    // Both maps are written even when empty, while unset optional fields leave no key at all.
    EXPECT_EQ(*empty.encoded(), R"({"actions":{},"mappings":{}})");
    EXPECT_EQ(*SettingsExtensionsV3{}.encoded(), R"({"actions":{},"mappings":{}})");

    for (const char* bad : {"[]", "[{}]", "\"x\"", "null", "{broken"}) {
        EXPECT_FALSE(SettingsExtensions::decode(QByteArray(bad))) << bad;
        EXPECT_FALSE(SettingsExtensionsV3::decode(QByteArray(bad))) << bad;
    }
    EXPECT_FALSE(SettingsExtensions::decode(std::nullopt));
    EXPECT_FALSE(SettingsExtensionsV3::decode(std::nullopt));
}

TEST(SettingsExtensions, BadFieldsCostOnlyThemselves)
{
    // Readable and wrongly typed values are mixed at the top level, in a mapping and in an action,
    // so each level must drop its own bad fields and keep the neighbours.
    const SettingsExtensions r = v2(R"({
        "protectHost": "10.0.0.1", "protectCertificateFingerprint": 5, "protectConsoleName": null,
        "muteShort": "15 min", "muteLong": {"value": 2, "unit": "hours"},
        "muteSchedule": [1], "appearance": 3, "popupLayoutMode": "Full", "miniatureVolume": "loud",
        "unknownKey": true,
        "mappings": {"E0000000-0000-4000-8000-000000000001": {
            "protectCameraId": 12, "triggers": ["person", "unknownKind"], "webhookTriggerEnabled": "yes",
            "chimeOnOpen": true, "showNameAndTime": false, "size": 300, "eventRules": {"rules": []}}},
        "actions": {"B0000000-0000-4000-8000-000000000001": {"icon": "bolt", "confirmBeforeRun": 1, "soundId": "x"}}
    })");
    EXPECT_EQ(r.protectHost, QString("10.0.0.1"));
    EXPECT_EQ(r.protectCertificateFingerprint, std::nullopt);
    EXPECT_EQ(r.protectConsoleName, std::nullopt);
    EXPECT_EQ(r.muteShort, std::nullopt);
    EXPECT_EQ(r.muteLong, MuteDuration(2, MuteDuration::Unit::hours));
    EXPECT_EQ(r.muteSchedule, std::nullopt);
    // The mode readers never fail: any present value gives a mode.
    EXPECT_EQ(r.appearance, AppearanceMode::system);
    // "Full" with a capital is not taken as full. It lands on miniature, just as the number 3
    // lands on system above.
    EXPECT_EQ(r.popupLayoutMode, PopupLayoutMode::miniature);
    EXPECT_EQ(r.miniatureVolume, std::nullopt);

    // Fields not named here stay unset, so the comparison also proves that the numeric camera id,
    // the text "yes", the plain number as size and the object in place of a rule list were
    // dropped.
    const SettingsExtensions::Mapping expectedMapping{
        .triggers = QStringList{"person", "unknownKind"}, .chimeOnOpen = true, .showNameAndTime = false};
    EXPECT_EQ(r.mappings.value(entry), expectedMapping);
    // The number 1 does not count as true. The sound text "x" is kept although it is no UUID,
    // since decoding only asks for a string; the merge decides whether it is readable.
    const SettingsExtensions::Action expectedAction{.icon = "bolt", .soundId = "x"};
    EXPECT_EQ(r.actions.value(button), expectedAction);

    // Null appearance and layout give none; missing ones as well.
    const SettingsExtensions nulls = v2(R"({"appearance": null, "popupLayoutMode": null})");
    EXPECT_EQ(nulls.appearance, std::nullopt);
    EXPECT_EQ(nulls.popupLayoutMode, std::nullopt);
}

TEST(SettingsExtensions, OneBadValueEmptiesOnlyItsMap)
{
    const SettingsExtensions r = v2(R"({
        "mappings": {"a": {"chimeOnOpen": true}, "b": 7},
        "actions": {"c": {"icon": "door"}},
        "protectHost": "h"})");
    // Entry "a" is valid but is lost with its map, because "b" is not an object. A bad field
    // inside an entry costs less: only that field.
    EXPECT_TRUE(r.mappings.isEmpty());
    EXPECT_EQ(r.actions.size(), 1);
    EXPECT_EQ(r.protectHost, QString("h"));

    const SettingsExtensionsV3 r3 = v3(R"({"mappings": {"a": {}}, "actions": {"c": {}, "d": "sound"}})");
    EXPECT_EQ(r3.mappings.size(), 1);
    EXPECT_TRUE(r3.actions.isEmpty());
    // A map of the wrong type or null reads as empty and does not fail the record.
    EXPECT_TRUE(v3(R"({"mappings": [], "actions": null})").mappings.isEmpty());
}

TEST(SettingsExtensions, TriggerListIsAllOrNothing)
{
    // One element that is not a string drops the whole list, whereas an unknown string is kept. An
    // empty array stays a present, empty list.
    EXPECT_EQ(v2(R"({"mappings":{"a":{"triggers":["person",3]}}})").mappings.value("a").triggers, std::nullopt);
    EXPECT_EQ(v2(R"({"mappings":{"a":{"triggers":[]}}})").mappings.value("a").triggers, QStringList());
}

TEST(SettingsExtensionsV3, StreamQualityIsExact)
{
    const SettingsExtensionsV3 r = v3(R"({"mappings":{
        "a": {"streamQuality": "low", "showNameAndTime": true},
        "b": {"streamQuality": "High", "showNameAndTime": true},
        "c": {"streamQuality": "ultra", "size": {"width": 300}},
        "d": {"streamQuality": 1}}})");
    EXPECT_EQ(r.mappings.value("a").streamQuality, StreamQuality::low);
    EXPECT_EQ(r.mappings.value("b").streamQuality, std::nullopt);
    EXPECT_EQ(r.mappings.value("b").showNameAndTime, true);
    EXPECT_EQ(r.mappings.value("c").streamQuality, std::nullopt);
    // The unknown quality "ultra" leaves the size beside it intact, and a size may carry a width
    // without a height.
    EXPECT_EQ(r.mappings.value("c").size, PopupSizeOverride(300.0, std::nullopt));
    EXPECT_EQ(r.mappings.value("d").streamQuality, std::nullopt);
}

TEST(SettingsExtensions, RoundTripOfFullRecords)
{
    SettingsExtensions record{
        .protectHost = "console.local",
        .protectCertificateFingerprint = "AB:CD",
        .protectConsoleName = "Haus",
        .muteSchedule =
            MuteSchedule(Date::fromSecondsSinceReference(7.5), {{entry, Date::fromSecondsSinceReference(9)}}),
        .muteShort = MuteDuration(5, MuteDuration::Unit::minutes),
        .muteLong = MuteDuration(3, MuteDuration::Unit::hours),
        .appearance = AppearanceMode::dark,
        .popupLayoutMode = PopupLayoutMode::full,
        .miniatureVolume = 0.35,
        .mappings = {{entry,
                      {.protectCameraId = "cam1",
                       .triggers = QStringList{"ring", "person"},
                       .webhookTriggerEnabled = false,
                       .chimeOnOpen = true,
                       .showNameAndTime = true,
                       .size = PopupSizeOverride(640.0, 360.0),
                       .eventRules = EventRuleList({rule(1), rule(2)})}}},
        .actions = {{button, {.icon = "house", .confirmBeforeRun = true, .soundId = UuidText::format(soundV2)}}},
    };
    const auto bytes = record.encoded();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(SettingsExtensions::decode(*bytes), record);

    const SettingsExtensionsV3 third{
        .mappings = {{entry,
                      {.showNameAndTime = false,
                       .size = PopupSizeOverride(std::nullopt, 200.0),
                       .eventRules = EventRuleList(),
                       .streamQuality = StreamQuality::high}}},
        .actions = {{button, {}}, {"other", {.soundId = UuidText::format(soundV3)}}},
    };
    // The optional bytes go straight into decode, which turns nullopt into nullopt, so a failed
    // encoding would show up here as a mismatch. The empty rule list must come back as present,
    // not as absent.
    EXPECT_EQ(SettingsExtensionsV3::decode(third.encoded()), third);
    const SettingsExtensionsV3 bare{.actions = {{button, {}}}};
    // An action without fields still keeps its key. The merge depends on that, because the mere
    // presence of a v3 entry settles the button's sound.
    EXPECT_EQ(*bare.encoded(), R"({"actions":{"B0000000-0000-4000-8000-000000000001":{}},"mappings":{}})");

    // A volume that is not a number is refused rather than written as null.
    record.miniatureVolume = std::nan("");
    // JSON has no form for NaN, so this single value makes the whole encoding fail.
    EXPECT_FALSE(record.encoded());
}

TEST(SettingsExtensions, PrunedKeepsGlobalsAndValidKeys)
{
    const SettingsExtensions record{
        .protectHost = "h",
        .appearance = AppearanceMode::light,
        .mappings = {{"a", {.chimeOnOpen = true}}, {"b", {}}},
        .actions = {{"x", {}}, {"y", {.icon = "door"}}},
    };
    // The first list filters mappings, the second actions. "b" survives although its entry is
    // empty, and the unknown "zzz" does not create one.
    const SettingsExtensions pruned = record.pruned({"b", "zzz"}, {"y"});
    EXPECT_EQ(pruned.mappings.keys(), QStringList({"b"}));
    EXPECT_EQ(pruned.actions.keys(), QStringList({"y"}));
    EXPECT_EQ(pruned.protectHost, QString("h"));
    EXPECT_EQ(pruned.appearance, AppearanceMode::light);
    EXPECT_TRUE(record.pruned({}, {}).mappings.isEmpty());
}

TEST(SettingsMerge, MappingFieldByField)
{
    const SideRecordEntryFields base{true, PopupSizeOverride(500.0, 300.0), {rule(1)}};
    EXPECT_EQ(SettingsMerge::mapping(entry, base, std::nullopt, std::nullopt), base);
    // A record that exists but has no entry for this key behaves like a missing record.
    EXPECT_EQ(SettingsMerge::mapping(entry, base, SettingsExtensions{}, SettingsExtensionsV3{}), base);

    SettingsExtensions second{.mappings = {{entry, {.showNameAndTime = false, .eventRules = EventRuleList()}}}};
    SettingsExtensionsV3 third{.mappings = {{entry, {.size = PopupSizeOverride(200.0, std::nullopt)}}}};

    // v3 sets only the size: v2 still decides the other two.
    const SideRecordEntryFields merged = SettingsMerge::mapping(entry, base, second, third);
    EXPECT_FALSE(merged.showNameAndTime);
    // The size is replaced as a unit: the base height of 300 does not fill the height that v3
    // leaves open.
    EXPECT_EQ(merged.sizeOverride, PopupSizeOverride(200.0, std::nullopt));
    EXPECT_TRUE(merged.eventRules.isEmpty()); // an empty v2 list replaces the base rules

    third.mappings[entry].showNameAndTime = true;
    third.mappings[entry].eventRules = EventRuleList({rule(3)});
    const SideRecordEntryFields top = SettingsMerge::mapping(entry, base, second, third);
    EXPECT_TRUE(top.showNameAndTime);
    EXPECT_EQ(top.eventRules, QList<EventRule>{rule(3)});

    // Layers of other entries do not apply.
    EXPECT_EQ(SettingsMerge::mapping("other", base, second, third), base);
}

TEST(SettingsMerge, ButtonSound)
{
    const auto v2With = [](const QString& text) {
        return SettingsExtensions{.actions = {{button, {.soundId = text}}}};
    };
    // Takes an optional so that it can also build a v3 entry that is present but has no sound.
    const auto v3With = [](std::optional<QString> text) {
        return SettingsExtensionsV3{.actions = {{button, {.soundId = text}}}};
    };
    const QString v2Text = UuidText::format(soundV2);
    // This v3 record exists but names another button, so it must not count as a v3 entry for the
    // tested one.
    const SettingsExtensionsV3 v3Elsewhere{.actions = {{"other", {.soundId = UuidText::format(soundV3)}}}};

    // A v3 entry decides alone, even without a sound.
    EXPECT_EQ(SettingsMerge::soundId(button, soundBase, v2With(v2Text), v3With(std::nullopt)), std::nullopt);
    EXPECT_EQ(SettingsMerge::soundId(button, soundBase, v2With(v2Text), v3With("garbage")), std::nullopt);
    // Lower-case text still matches, because the sounds are compared as parsed UUIDs.
    EXPECT_EQ(SettingsMerge::soundId(button, soundBase, v2With(v2Text), v3With(UuidText::format(soundV3).toLower())),
              soundV3);
    // Without a v3 entry: a readable v2 sound, else the base.
    EXPECT_EQ(SettingsMerge::soundId(button, soundBase, v2With(v2Text), v3Elsewhere), soundV2);
    // Unreadable text falls through to the base in v2, while in a v3 entry it ends with no sound.
    EXPECT_EQ(SettingsMerge::soundId(button, soundBase, v2With("garbage"), v3Elsewhere), soundBase);
    EXPECT_EQ(SettingsMerge::soundId(button, soundBase, SettingsExtensions{.actions = {{button, {}}}}, std::nullopt),
              soundBase);
    EXPECT_EQ(SettingsMerge::soundId(button, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(SettingsMerge, LegacyDimensions)
{
    using Dims = std::pair<double, double>;
    // The width of 30 is raised to 40, and the height of 500 is left alone.
    EXPECT_EQ(SettingsMerge::legacyDimensions(PopupSizeOverride(30.0, 500.0), false, 480, 270), Dims(40, 500));
    EXPECT_EQ(SettingsMerge::legacyDimensions(PopupSizeOverride(640.0, 360.0), false, 480, 270), Dims(640, 360));
    // An override counts only with both dimensions. The width of 640 is dropped too, rather than
    // paired with the default height of 270.
    EXPECT_EQ(SettingsMerge::legacyDimensions(PopupSizeOverride(640.0, std::nullopt), false, 480, 270), Dims(480, 270));
    // With the flag set, even a complete override gives way to the defaults.
    EXPECT_EQ(SettingsMerge::legacyDimensions(PopupSizeOverride(640.0, 360.0), true, 480, 270), Dims(480, 270));
    // Defaults pass through as they are: 12 is not raised to 40.
    EXPECT_EQ(SettingsMerge::legacyDimensions(PopupSizeOverride(), false, 12, 13), Dims(12, 13));
}
