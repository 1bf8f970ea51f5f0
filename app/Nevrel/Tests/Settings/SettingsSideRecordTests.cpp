/*
 * Checks how settings entries are completed from data stored beside them and upgraded from older
 * data. The overlay tests decode up to two JSON side records, lay them over one base entry and
 * compare single fields; a build test goes the other way and then feeds its records back through
 * the overlay. The migration tests pass in entries directly and check sizes and trigger kinds.
 * They share only constants and helpers that build fresh values, so no test depends on another
 * having run.
 */
#include "Models/SettingsMigrations.h"
#include "Models/SettingsSideRecords.h"

#include "AppCore/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Map keys in the side records. They must be valid UUID text, because the parsed results are
// dereferenced without a check.
const QString entryKey = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString buttonKey = QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const QString soundA = QStringLiteral("51515151-5151-4151-8151-515151515151");
const QString soundB = QStringLiteral("52525252-5252-4252-8252-525252525252");

WebhookMapping stored()
{
    WebhookMapping mapping;
    mapping.entryId = *UuidText::parse(entryKey);
    mapping.label = QStringLiteral("Haustür");
    mapping.protectCameraId = QStringLiteral("cam-base");
    CameraAction action;
    action.id = *UuidText::parse(buttonKey);
    action.icon = ActionIcon::bolt;
    // Differs from soundB, which sideJson inserts, so a test can tell whether a sound came from
    // the base or from a side record.
    action.soundId = UuidText::parse(soundA);
    mapping.actions = {action};
    return mapping;
}

// %1 the entry's key, %2 the button's, %3 a sound id.
QString sideJson(const char* format)
{
    // The replacements run in turn over the whole text, so a format may repeat or leave out a
    // placeholder. None of the inserted ids contains a percent sign, so no inserted text is
    // replaced again.
    return QString::fromUtf8(format)
        .replace(QLatin1String("%1"), entryKey)
        .replace(QLatin1String("%2"), buttonKey)
        .replace(QLatin1String("%3"), soundB);
}

// An empty string stands for a missing record. "{}" is different: it is decoded as a record that
// has no entries.
WebhookMapping overlaid(const QString& first, const QString& second = QString())
{
    const auto firstRecord = first.isEmpty() ? std::nullopt : SettingsExtensions::decode(first.toUtf8());
    const auto secondRecord = second.isEmpty() ? std::nullopt : SettingsExtensionsV3::decode(second.toUtf8());
    return SettingsSideRecords::overlay(firstRecord, secondRecord, {stored()}).at(0);
}

} // namespace

TEST(SettingsSideRecords, OverlayTakesEachFieldTheSideRecordsSet)
{
    const WebhookMapping base = stored();
    EXPECT_EQ(overlaid(QString()), base) << "no side records: unchanged";

    // Triggers: known raw values only; an empty list empties the set.
    EXPECT_EQ(overlaid(sideJson(R"({"mappings":{"%1":{"triggers":["person","sofa","person"]}}})")).triggers,
              TriggerKindSet{TriggerKind::person});
    EXPECT_TRUE(overlaid(sideJson(R"({"mappings":{"%1":{"triggers":[]}}})")).triggers.isEmpty());
    // Raw values are case-sensitive, so "Person" is unknown and dropped. The list is still
    // present, so it replaces the set with an empty one.
    EXPECT_TRUE(overlaid(sideJson(R"({"mappings":{"%1":{"triggers":["Person"]}}})")).triggers.isEmpty());

    // The camera id only when the side record has one.
    EXPECT_EQ(overlaid(sideJson(R"({"mappings":{"%1":{"chimeOnOpen":true}}})")).protectCameraId,
              QStringLiteral("cam-base"));
    EXPECT_EQ(overlaid(sideJson(R"({"mappings":{"%1":{"protectCameraId":"cam-side"}}})")).protectCameraId,
              QStringLiteral("cam-side"));

    // Stream quality from the second record only.
    EXPECT_EQ(overlaid(QString(), sideJson(R"({"mappings":{"%1":{"streamQuality":"low"}}})")).streamQuality,
              StreamQuality::low);
    // The entry exists but names no quality. stored() sets none either, so medium is the default.
    EXPECT_EQ(overlaid(QString(), sideJson(R"({"mappings":{"%1":{"showNameAndTime":false}}})")).streamQuality,
              StreamQuality::medium);

    // Button icon: a known name only; confirm when set.
    const auto house = overlaid(sideJson(R"({"actions":{"%2":{"icon":"house","confirmBeforeRun":true}}})"));
    EXPECT_EQ(house.actions.at(0).icon, ActionIcon::house);
    EXPECT_TRUE(house.actions.at(0).confirmBeforeRun);
    // An unknown icon name leaves the base's bolt in place, unlike an unknown trigger, which still
    // leads to a replaced set.
    EXPECT_EQ(overlaid(sideJson(R"({"actions":{"%2":{"icon":"rocket"}}})")).actions.at(0).icon, ActionIcon::bolt);

    // A second-record button entry without a sound means none, whatever the
    // first record and the base say; without an entry the first record adds.
    EXPECT_FALSE(overlaid(sideJson(R"({"actions":{"%2":{"soundId":"%3"}}})"), sideJson(R"({"actions":{"%2":{}}})"))
                     .actions.at(0)
                     .soundId.has_value());
    // Here the second record is present but has no entry for the button, so the first record's
    // soundB replaces the base's soundA.
    EXPECT_EQ(overlaid(sideJson(R"({"actions":{"%2":{"soundId":"%3"}}})"), QStringLiteral("{}")).actions.at(0).soundId,
              UuidText::parse(soundB));
}

TEST(SettingsSideRecords, KeysMustMatchExactly)
{
    // Lowercasing affects the two halves differently. The entry key is all digits and still
    // matches, but its field becomes "chimeonopen"; the button key becomes "aaaaaaaa-...", while
    // "icon" and "door" stay as they were.
    const QString lower =
        sideJson(R"({"mappings":{"%1":{"chimeOnOpen":true}},"actions":{"%2":{"icon":"door"}}})").toLower();
    const WebhookMapping result = overlaid(lower);
    EXPECT_FALSE(result.chimeOnOpen);
    EXPECT_EQ(result.actions.at(0).icon, ActionIcon::bolt);
}

TEST(SettingsSideRecords, RecordsAreBuiltFromEveryEntryAndButton)
{
    WebhookMapping first = stored();
    first.triggers = {TriggerKind::vehicleLine, TriggerKind::ring, TriggerKind::person};
    first.streamQuality = StreamQuality::high;
    // One button without a sound and one with soundA, so both cases pass through the builders.
    first.actions[0].soundId.reset();
    WebhookMapping second = stored();
    second.entryId = *UuidText::parse(QStringLiteral("66666666-7777-4888-8999-AAAAAAAAAAAA"));
    second.protectCameraId.reset();
    second.actions[0].id = *UuidText::parse(QStringLiteral("BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF"));

    const SettingsExtensions record = SettingsSideRecords::extensions({first, second});
    // value() returns a default for a missing key, which would satisfy the has_value() checks
    // below, so the number of entries is checked first.
    ASSERT_EQ(record.mappings.size(), 2);
    // The list comes out in a fixed order, not in the order the kinds were given above.
    EXPECT_EQ(record.mappings.value(entryKey).triggers, QStringList({"ring", "person", "vehicleLine"}));
    EXPECT_FALSE(record.mappings.value(UuidText::format(second.entryId)).protectCameraId.has_value());
    EXPECT_FALSE(record.actions.value(buttonKey).soundId.has_value());
    EXPECT_EQ(record.actions.value(buttonKey).icon, QStringLiteral("bolt"));
    EXPECT_EQ(record.actions.value(UuidText::format(second.actions[0].id)).soundId, soundA);

    const SettingsExtensionsV3 record3 = SettingsSideRecords::extensionsV3({first, second});
    EXPECT_EQ(record3.mappings.value(entryKey).streamQuality, StreamQuality::high);
    EXPECT_EQ(record3.actions.size(), 2) << "an entry for every button, with or without a sound";

    // What is built reads back onto the same entries unchanged.
    WebhookMapping blank = first;
    // Quality, triggers and sound now differ from first, so the records have to restore each of
    // them. Removing soundB works only because the second record holds an entry without a sound
    // for this button.
    blank.streamQuality = StreamQuality::medium;
    blank.triggers = {TriggerKind::motion};
    blank.actions[0].soundId = UuidText::parse(soundB);
    EXPECT_EQ(SettingsSideRecords::overlay(record, record3, {blank}).at(0), first);
}

TEST(SettingsMigrations, OldEntriesGetTheOldGlobalSize)
{
    const auto mapping = [](const QString& id) {
        WebhookMapping m;
        m.entryId = *UuidText::parse(id);
        return m;
    };
    // The JSON below carries no ids, so its objects pair with these entries by position.
    const QList<WebhookMapping> decoded{mapping(QStringLiteral("11111111-2222-4333-8444-555555555555")),
                                        mapping(QStringLiteral("11111111-2222-4333-8444-555555555556")),
                                        mapping(QStringLiteral("11111111-2222-4333-8444-555555555557"))};
    // Each dimension is judged by itself. The first object has only a null override, so both old
    // sizes apply: 640 and 360. In the second, a null "width" and a heightOverride of 300 both
    // count as set, so the defaults 480 and 270 stay. The third lacks a width and gets 640, but
    // keeps 270: "height":1 only shows that the key exists, and its value is not copied.
    const QByteArray raw = R"({"mappings":[{"widthOverride":null},{"width":null,"heightOverride":300},{"height":1}]})";
    const auto migrated = SettingsMigrations::migrateMappingDimensions(decoded, raw, 640, 360);
    EXPECT_EQ(migrated.at(0).width, 640.0);
    EXPECT_EQ(migrated.at(0).height, 360.0);
    EXPECT_EQ(migrated.at(1).width, 480.0);
    EXPECT_EQ(migrated.at(1).height, 270.0);
    EXPECT_EQ(migrated.at(2).width, 640.0);
    EXPECT_EQ(migrated.at(2).height, 270.0);
    EXPECT_TRUE(migrated.at(0).sizeOverride.isAutomatic());

    // Anything that does not line up with the decoded entries changes nothing.
    for (const QByteArray& bytes : {QByteArray(R"({"mappings":[{},{}]})"), QByteArray(R"({"mappings":[{},{},1]})"),
                                    QByteArray("[]"), QByteArray("{"), QByteArray(R"({"mappings":{}})")}) {
        // One unsuitable element, such as the 1 in the second case, leaves the whole list
        // unchanged, not just its own entry.
        EXPECT_EQ(SettingsMigrations::migrateMappingDimensions(decoded, bytes, 640, 360), decoded)
            << bytes.toStdString();
    }
}

TEST(SettingsMigrations, LineTriggersJoinTheirBaseKinds)
{
    using K = TriggerKind;
    // Person and animal each gain their line kind, while motion has none to gain, so three kinds
    // become five.
    EXPECT_EQ(SettingsMigrations::withLineTriggers({K::person, K::animal, K::motion}),
              (TriggerKindSet{K::person, K::personLine, K::animal, K::animalLine, K::motion}));
    EXPECT_EQ(SettingsMigrations::withLineTriggers({K::vehicle}), (TriggerKindSet{K::vehicle, K::vehicleLine}));
    // The rule works in one direction: a line kind alone does not bring in its base kind.
    EXPECT_EQ(SettingsMigrations::withLineTriggers({K::personLine}), TriggerKindSet{K::personLine});
    EXPECT_TRUE(SettingsMigrations::withLineTriggers({}).isEmpty());
}
