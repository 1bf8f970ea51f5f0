/*
 * Checks the values behind muting: a length made of a number and a unit, and a schedule holding
 * one global end date plus one end date per camera key. Text and JSON are turned into lengths
 * within 1 to 999, and the schedule adds a number of seconds to a given time to get an end date.
 * Queries take the current time as an argument and ignore dates that have passed without deleting
 * them; pruning is the separate step that removes them. Further tests cover merging an older
 * global date and the exact JSON form.
 */
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/MuteDuration.h"
#include "AppCore/MuteSchedule.h"

#include <gtest/gtest.h>

namespace {

using Unit = MuteDuration::Unit;

// The parse result is dereferenced unchecked, so the text must be valid JSON. Tests of bad input
// therefore use well-formed JSON with wrong types or values.
QJsonValue json(const char* text)
{
    return *JsonRead::parse(QByteArrayView(text));
}

Date at(double seconds)
{
    return Date::fromSecondsSinceReference(seconds);
}

// The keys differ in their first letter, which fixes their sort order as A, B, C for the tests on
// ordering and JSON output. The upper case matters as well, since keys are compared exactly.
const QString entryA = "AAAAAAAA-0000-4000-8000-000000000000";
const QString entryB = "BBBBBBBB-0000-4000-8000-000000000000";
const QString entryC = "CCCCCCCC-0000-4000-8000-000000000000";

} // namespace

TEST(MuteDuration, ParseValue)
{
    // Surrounding blanks are trimmed, including Unicode spaces, but a line break makes the text
    // invalid. What remains must be ASCII digits without a sign. Numbers are then clamped rather
    // than rejected: 0 becomes 1, 1000 becomes 999, and 23 digits, too many for a 64-bit integer,
    // still give 999.
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {" 42 ", 42},
        {"\t7\t", 7},
        {QString::fromUtf8("\xC2\xA0"
                           "5\xE2\x80\x83"),
         5}, // no-break space, em space
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0", 1},
        {"000", 1},
        {"999", 999},
        {"1000", 999},
        {"99999999999999999999999", 999},
        {"12a", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1 2", std::nullopt},
        {"5\n", std::nullopt},
        {"\n5", std::nullopt},
        {QString::fromUtf8("\xEF\xBC\x95"), std::nullopt}, // full-width five
        {QString::fromUtf8("\xD9\xA5"), std::nullopt}, // Arabic-Indic five
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(MuteDuration::parseValue(text), expected) << text.toStdString();
    }
}

TEST(MuteDuration, ValuesLabelsAndSeconds)
{
    // The constructor clamps to 1...999 whatever the unit, and withValue does the same, so an
    // out-of-range length cannot be built through either.
    EXPECT_EQ(MuteDuration(0, Unit::minutes).value(), 1);
    EXPECT_EQ(MuteDuration(-20, Unit::hours).value(), 1);
    EXPECT_EQ(MuteDuration(5000, Unit::hours).value(), 999);
    EXPECT_EQ(MuteDuration(10, Unit::hours).withValue(1200), MuteDuration(999, Unit::hours));
    EXPECT_EQ(MuteDuration::defaultShort(), MuteDuration(15, Unit::minutes));
    EXPECT_EQ(MuteDuration::defaultLong(), MuteDuration(1, Unit::hours));

    EXPECT_EQ(MuteDuration(15, Unit::minutes).seconds(), 900.0);
    // The longest possible mute: 999 x 3600 seconds.
    EXPECT_EQ(MuteDuration(999, Unit::hours).seconds(), 3596400.0);

    // The singular is used for exactly 1; the short label has one form for both.
    EXPECT_EQ(MuteDuration(1, Unit::hours).longLabel(), "1 Stunde");
    EXPECT_EQ(MuteDuration(1, Unit::minutes).longLabel(), "1 Minute");
    EXPECT_EQ(MuteDuration(2, Unit::hours).longLabel(), "2 Stunden");
    EXPECT_EQ(MuteDuration(15, Unit::minutes).longLabel(), "15 Minuten");
    EXPECT_EQ(MuteDuration(90, Unit::minutes).shortLabel(), "90 Min.");
    EXPECT_EQ(MuteDuration(1, Unit::hours).shortLabel(), "1 Std.");

    EXPECT_EQ(MuteDuration::unitLabel(Unit::minutes), "Minuten");
    EXPECT_EQ(MuteDuration::unitLabel(Unit::hours), "Stunden");
    EXPECT_EQ(MuteDuration::allUnits[0], Unit::minutes);
}

TEST(MuteDuration, Json)
{
    // Each field falls back by itself: an unknown or wrongly typed unit becomes minutes, and a
    // value that is no whole number becomes 15 while a valid unit is kept. Whole numbers out of
    // range are clamped, so 100000 gives 999.
    const std::pair<const char*, MuteDuration> cases[] = {
        {R"({"value":0,"unit":"hours"})", {1, Unit::hours}},
        {R"({"value":3,"unit":"Hours"})", {3, Unit::minutes}},
        {R"({"value":3,"unit":2})", {3, Unit::minutes}},
        {R"({})", {15, Unit::minutes}},
        {R"({"value":"30","unit":"hours"})", {15, Unit::hours}},
        {R"({"value":2.5,"unit":"hours"})", {15, Unit::hours}},
        {R"({"value":100000,"unit":"minutes"})", {999, Unit::minutes}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(MuteDuration::fromJson(json(text)), expected) << text;
    }
    // Only a JSON object is accepted; other types give no result instead of the defaults.
    EXPECT_FALSE(MuteDuration::fromJson(json("[15]")));
    EXPECT_FALSE(MuteDuration::fromJson(json("15")));

    EXPECT_EQ(*JsonWriter::encode(MuteDuration(2, Unit::hours).toJson()), R"({"unit":"hours","value":2})");
    EXPECT_EQ(MuteDuration::fromJson(MuteDuration(999, Unit::hours).toJson()), MuteDuration(999, Unit::hours));
}

TEST(MuteSchedule, GlobalMuteEndsAtItsDate)
{
    MuteSchedule schedule;
    schedule.muteAll(60, at(1000));
    EXPECT_EQ(schedule.globalUntil(), at(1060));
    // The end is exclusive: 1000 + 60 = 1060, muted at 1059.9 and no longer at 1060. A global mute
    // also silences a camera that has no entry of its own.
    EXPECT_TRUE(schedule.isGloballyMuted(at(1059.9)));
    EXPECT_TRUE(schedule.isMuted(entryA, at(1059.9)));
    EXPECT_EQ(schedule.globalEnd(at(1000)), at(1060));

    // At its date a mute is over everywhere.
    EXPECT_FALSE(schedule.isGloballyMuted(at(1060)));
    EXPECT_EQ(schedule.globalEnd(at(1060)), std::nullopt);
    EXPECT_EQ(schedule.nextExpiry(at(1060)), std::nullopt);
    // The queries above only hid the ended mute; the stored date goes away here.
    schedule.prune(at(1060));
    EXPECT_EQ(schedule.globalUntil(), std::nullopt);

    // A new mute replaces the old one, also by an earlier date.
    schedule.muteAll(600, at(0));
    schedule.muteAll(10, at(0));
    EXPECT_EQ(schedule.globalUntil(), at(10));
    schedule.clearGlobal();
    EXPECT_EQ(schedule, MuteSchedule());
}

TEST(MuteSchedule, CameraMutes)
{
    MuteSchedule schedule;
    // B is added before A with the same end, so the order expected below can't come from
    // insertion.
    schedule.mute(entryB, 100, at(0));
    schedule.mute(entryA, 100, at(0));
    schedule.mute(entryC, 50, at(0));
    schedule.mute(entryC, 10, at(0)); // replaces the later date
    schedule.mute("expired", 5, at(0));

    EXPECT_TRUE(schedule.isMuted(entryA, at(20)));
    EXPECT_FALSE(schedule.isMuted(entryC, at(20)));
    EXPECT_EQ(schedule.cameraMuteEnd(entryC, at(20)), std::nullopt);
    EXPECT_EQ(schedule.cameraMuteEnd(entryA, at(20)), at(100));
    EXPECT_EQ(schedule.cameraMuteEnd("unknown", at(20)), std::nullopt);
    // Keys compare exactly.
    EXPECT_FALSE(schedule.isMuted(entryA.toLower(), at(20)));

    // Ordered by date, then by key; expired ones left out though still stored.
    const QList<MuteSchedule::CameraMute> expected = {{entryC, at(10)}, {entryA, at(100)}, {entryB, at(100)}};
    EXPECT_EQ(schedule.activeCameraMutes(at(6)), expected);
    // Three set keys and the expired one: the query for time 6 left out the mute that ended at 5
    // but did not remove it.
    EXPECT_EQ(schedule.cameras().size(), 4);

    schedule.clear(entryA);
    // Clearing a key that has no mute is harmless.
    schedule.clear("none");
    EXPECT_FALSE(schedule.isMuted(entryA, at(20)));
    schedule.clearAll();
    EXPECT_EQ(schedule, MuteSchedule());
}

TEST(MuteSchedule, NextExpiry)
{
    EXPECT_EQ(MuteSchedule().nextExpiry(at(0)), std::nullopt);
    // Dates that are stored but already past don't count, so there is nothing to wait for.
    const MuteSchedule expired(at(5), {{entryA, at(3)}});
    EXPECT_EQ(expired.nextExpiry(at(10)), std::nullopt);

    // The result is the earliest end strictly after the given time, over cameras and the global
    // mute together. At 100 the end at 50 is past, which leaves 200; at exactly 200 that one is
    // over too and 300 follows. Returning the given time itself would make a caller that waits for
    // the next expiry spin.
    const MuteSchedule schedule(at(500), {{entryA, at(300)}, {entryB, at(200)}, {entryC, at(50)}});
    EXPECT_EQ(schedule.nextExpiry(at(100)), at(200));
    EXPECT_EQ(schedule.nextExpiry(at(200)), at(300));
    EXPECT_EQ(schedule.nextExpiry(at(300)), at(500));
}

TEST(MuteSchedule, Migration)
{
    EXPECT_EQ(MuteSchedule::migrated(std::nullopt, std::nullopt), MuteSchedule());
    EXPECT_EQ(MuteSchedule::migrated(std::nullopt, at(9)), MuteSchedule(at(9), {}));

    // The later of the two global dates wins: 100 stays against 90 and gives way to 200. Camera
    // mutes come from the stored schedule and are untouched.
    const MuteSchedule stored(at(100), {{entryA, at(50)}});
    EXPECT_EQ(MuteSchedule::migrated(stored, at(90)), stored);
    EXPECT_EQ(MuteSchedule::migrated(stored, std::nullopt), stored);
    EXPECT_EQ(MuteSchedule::migrated(stored, at(200)), MuteSchedule(at(200), {{entryA, at(50)}}));
    // A missing global date loses to any given one, even one before the reference date.
    EXPECT_EQ(MuteSchedule::migrated(MuteSchedule(std::nullopt, {{entryA, at(50)}}), at(-5000)),
              MuteSchedule(at(-5000), {{entryA, at(50)}}));
}

TEST(MuteSchedule, Prune)
{
    const MuteSchedule schedule(at(10), {{entryA, at(100)}, {entryB, at(5)}, {"gone", at(100)}});

    // Without a set of keys, pruning goes by date alone: the global end at 10 and B at 5 are over,
    // while an unlisted key stays.
    MuteSchedule noSet = schedule;
    noSet.prune(at(10));
    EXPECT_EQ(noSet, MuteSchedule(std::nullopt, {{entryA, at(100)}, {"gone", at(100)}}));

    // At time 0 nothing has ended, so the one removal is due to the key missing from the set.
    MuteSchedule valid = schedule;
    valid.prune(at(0), QSet<QString>{entryA, entryB});
    EXPECT_EQ(valid, MuteSchedule(at(10), {{entryA, at(100)}, {entryB, at(5)}}));

    // An empty set is not the same as no set: it means that no camera is known, so every camera
    // mute goes and the global one stays.
    MuteSchedule empty = schedule;
    empty.prune(at(0), QSet<QString>{});
    EXPECT_EQ(empty, MuteSchedule(at(10), {}));
}

TEST(MuteSchedule, Json)
{
    const auto good = MuteSchedule::fromJson(
        json(R"({"globalUntil":725000000.25,"cameras":{"AAAAAAAA-0000-4000-8000-000000000000":725000100.5}})"));
    EXPECT_EQ(good, MuteSchedule(at(725000000.25), {{entryA, at(725000100.5)}}));

    // One bad date empties the whole map; the global date survives.
    const auto bad = MuteSchedule::fromJson(json(R"({"globalUntil":12,"cameras":{"a":1,"b":"soon"}})"));
    EXPECT_EQ(bad, MuteSchedule(at(12), {}));
    // A date of the wrong type is read as absent.
    const auto nulled = MuteSchedule::fromJson(json(R"({"globalUntil":"x","cameras":{"a":null}})"));
    EXPECT_EQ(nulled, MuteSchedule());
    EXPECT_EQ(MuteSchedule::fromJson(json(R"({"cameras":[1]})")), MuteSchedule());
    EXPECT_EQ(MuteSchedule::fromJson(json("{}")), MuteSchedule());
    EXPECT_FALSE(MuteSchedule::fromJson(json("[]")));

    // A missing global date is left out of the JSON, while the camera map is written even when
    // empty.
    EXPECT_EQ(*JsonWriter::encode(MuteSchedule().toJson()), R"({"cameras":{}})");
    // B is listed first, yet the output has A first: keys are written in sorted order, and whole
    // numbers without a fraction.
    const MuteSchedule full(at(1.5), {{entryB, at(-3.25)}, {entryA, at(700000000)}});
    EXPECT_EQ(*JsonWriter::encode(full.toJson()),
              R"({"cameras":{"AAAAAAAA-0000-4000-8000-000000000000":700000000,)"
              R"("BBBBBBBB-0000-4000-8000-000000000000":-3.25},"globalUntil":1.5})");
    EXPECT_EQ(MuteSchedule::fromJson(full.toJson()), full);
}
