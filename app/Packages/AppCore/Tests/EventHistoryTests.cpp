/*
 * Checks how an EventHistory orders, limits, filters and stores its EventRecords. Test records
 * carry a number in the last digits of their UUID, written by idFor() and read back by numbers(),
 * so the order of a list can be compared as plain integers. The tests fill a history through
 * record(), the constructor and fromJson(); on all three paths the newest date comes first and the
 * list is cut at the capacity.
 */
#include "AppCore/EventHistory.h"
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/UuidText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Pads n with zeros to the twelve digits of the last UUID group, so 21 ends in 000000000021. The
// parse result is dereferenced unchecked, so n must not be negative: a minus sign is no hex digit.
QUuid idFor(int n)
{
    return *UuidText::parse(QString("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
}

// Record n of entry `entry`, dated n seconds after the reference date.
EventRecord rec(int n, double date, const QString& entry = "E1")
{
    return EventRecord(idFor(n), entry, QString("kind %1").arg(n), "Tür", Date::fromSecondsSinceReference(date));
}

QList<int> numbers(const QList<EventRecord>& records)
{
    // Inverse of idFor(): the last twelve characters are read as a decimal number, so 000000000021
    // gives 21. An id with the hex digits a to f there would come out as 0, because toInt() fails
    // on it.
    QList<int> out;
    for (const EventRecord& r : records) {
        out.append(r.id().toString(QUuid::WithoutBraces).right(12).toInt());
    }
    return out;
}

QJsonValue json(const char* text)
{
    // Only for text known to be valid JSON, since the result is dereferenced without a check.
    return *JsonRead::parse(QByteArrayView(text));
}

} // namespace

TEST(EventHistory, RecordKeepsNewestFirstAndCapacity)
{
    EventHistory history;
    for (int n = 1; n <= 21; ++n) {
        history.record(rec(n, n));
    }
    // 21 records meet a capacity of 20: dates 21 down to 2 stay, date 1 is pushed out.
    ASSERT_EQ(history.records().size(), EventHistory::capacity);
    EXPECT_EQ(history.records().front().date(), Date::fromSecondsSinceReference(21));
    EXPECT_EQ(history.records().back().date(), Date::fromSecondsSinceReference(2));

    // Older than everything in a full history: inserted last and trimmed away.
    const EventHistory full = history;
    history.record(rec(99, 0.5));
    EXPECT_EQ(history, full);

    // Out of order: lands at its place by date.
    history.record(rec(50, 10.5));
    // 10.5 lies between 11 and 10, so eleven records precede number 50. The size stays the same
    // because the oldest one, 2, falls out.
    EXPECT_EQ(numbers(history.latest(13)), (QList<int>{21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 50, 10}));
    EXPECT_EQ(history.records().size(), EventHistory::capacity);

    // Same date as an existing record: the new one comes first.
    history.record(rec(60, 21));
    EXPECT_EQ(numbers(history.latest(2)), (QList<int>{60, 21}));
}

TEST(EventHistory, InitSortsStablyAndTrims)
{
    QList<EventRecord> records;
    for (int n = 0; n < 25; ++n) {
        records.append(rec(n, n));
    }
    // Three records share the newest date, in this given order.
    records.append(rec(100, 30));
    records.append(rec(101, 30));
    records.append(rec(102, 30));
    std::mt19937 random(7);
    // The last three stay out of the shuffle: their given order is what the stable sort has to
    // preserve. This differs from record(), where a later record with an equal date goes in front.
    std::shuffle(records.begin(), records.end() - 3, random);

    const EventHistory history(records);
    QList<int> expected = {100, 101, 102};
    // The three ties take the first places, which leaves 17 for the numbers 24 down to 8.
    for (int n = 24; expected.size() < EventHistory::capacity; --n) {
        expected.append(n);
    }
    EXPECT_EQ(numbers(history.records()), expected);
}

TEST(EventHistory, Queries)
{
    EventHistory history(QList<EventRecord>{rec(1, 10, "A"), rec(2, 30, "A"), rec(3, 20, "B")});
    EXPECT_EQ(history.latest(5).size(), 3);
    EXPECT_EQ(numbers(history.latest(2)), (QList<int>{2, 3}));
    EXPECT_TRUE(history.latest(0).isEmpty());
    EXPECT_TRUE(history.latest(-1).isEmpty());

    // Entry A has the dates 10 and 30; the newest one counts.
    EXPECT_EQ(history.lastTriggered("A"), Date::fromSecondsSinceReference(30));
    EXPECT_EQ(history.lastTriggered("B"), Date::fromSecondsSinceReference(20));
    EXPECT_EQ(history.lastTriggered("C"), std::nullopt);

    const EventHistory before = history;
    // The argument names the entry ids to keep, not those to drop. Naming all three therefore
    // changes nothing, {"A"} drops the record of B, and an empty set clears the history.
    history.removeEntries({"A", "B", "C"});
    EXPECT_EQ(history, before);
    history.removeEntries({"A"});
    EXPECT_EQ(numbers(history.records()), (QList<int>{2, 1}));
    history.removeEntries({});
    EXPECT_TRUE(history.records().isEmpty());
}

TEST(EventHistory, TitleAndJsonRoundTrip)
{
    const EventRecord plain(idFor(1), "E1", std::nullopt, "Garten", Date::fromSecondsSinceReference(725000000.125));
    EXPECT_EQ(plain.title(), "Webhook");
    EXPECT_EQ(rec(2, 1).title(), "kind 2");
    // A record without a kind label writes no kindLabel key at all. QJsonObject keeps its keys
    // sorted, which fixes the order in this text.
    EXPECT_EQ(
        *JsonWriter::encode(plain.toJson()),
        R"({"cameraName":"Garten","date":725000000.125,"entryId":"E1","id":"00000000-0000-4000-8000-000000000001"})");

    // Given oldest first, so the constructor turns the order around and the record without a label
    // ends up at the back.
    const EventHistory history(QList<EventRecord>{plain, rec(2, 725000001.5)});
    const auto read = EventHistory::fromJson(history.toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, history);
    EXPECT_EQ(read->records().back().kindLabel(), std::nullopt);
}

TEST(EventHistory, DecodingIsStrictPerRecord)
{
    const char* good = R"({"id":"00000000-0000-4000-8000-000000000001","entryId":"E","cameraName":"C","date":5})";
    const auto one = EventHistory::fromJson(json((std::string(R"({"records":[)") + good + "]}").c_str()));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->records().size(), 1);

    const auto nullKind = EventRecord::fromJson(json(
        R"({"id":"00000000-0000-4000-8000-000000000001","entryId":"E","cameraName":"C","date":5,"kindLabel":null})"));
    ASSERT_TRUE(nullKind);
    EXPECT_EQ(nullKind->kindLabel(), std::nullopt);

    // Each of these records fails, and with it the whole list.
    const char* badRecords[] = {
        R"({"entryId":"E","cameraName":"C","date":5})",
        R"({"id":"not-a-uuid","entryId":"E","cameraName":"C","date":5})",
        R"({"id":"00000000-0000-4000-8000-000000000001","cameraName":"C","date":5})",
        R"({"id":"00000000-0000-4000-8000-000000000001","entryId":"E","date":5})",
        R"({"id":"00000000-0000-4000-8000-000000000001","entryId":"E","cameraName":"C"})",
        R"({"id":"00000000-0000-4000-8000-000000000001","entryId":"E","cameraName":"C","date":"5"})",
        R"({"id":"00000000-0000-4000-8000-000000000001","entryId":"E","cameraName":"C","date":5,"kindLabel":3})",
        R"("record")",
    };
    // The good record comes first, so an empty result proves that one bad record discards its
    // valid neighbour too. The history itself still decodes.
    for (const char* bad : badRecords) {
        const std::string text = std::string(R"({"records":[)") + good + "," + bad + "]}";
        const auto history = EventHistory::fromJson(json(text.c_str()));
        ASSERT_TRUE(history) << bad;
        EXPECT_TRUE(history->records().isEmpty()) << bad;
    }

    // A missing, null or wrongly typed list counts as an empty history; only a root that is no
    // object fails to decode.
    for (const char* empty : {R"({"records":[]})", "{}", R"({"records":null})", R"({"records":{}})"}) {
        const auto history = EventHistory::fromJson(json(empty));
        ASSERT_TRUE(history) << empty;
        EXPECT_TRUE(history->records().isEmpty()) << empty;
    }
    EXPECT_FALSE(EventHistory::fromJson(json("[]")));
    EXPECT_FALSE(EventHistory::fromJson(json("null")));
}

TEST(EventHistory, DecodedListIsSortedAndTrimmed)
{
    // Written oldest first and ten over the capacity, so decoding has to sort before it trims:
    // cutting first would lose 29 and 28.
    QJsonArray array;
    for (int n = 0; n < 30; ++n) {
        array.append(rec(n, n).toJson());
    }
    const auto history = EventHistory::fromJson(QJsonObject{{"records", array}});
    ASSERT_TRUE(history);
    ASSERT_EQ(history->records().size(), EventHistory::capacity);
    EXPECT_EQ(numbers(history->latest(2)), (QList<int>{29, 28}));
}
