/*
 * Checks how camera events are recorded, limited, stored and given pictures. Events enter through
 * record(), which updates the history, asks for a write to storage and, for an entry with a
 * console camera, requests a snapshot that arrives later through a callback. Both outer ends are
 * fakes: one holds the stored bytes and counts writes, the other holds the snapshot callbacks
 * until a test answers them. They are declared before the log because its functions point back
 * into them, also while it is being destroyed.
 */
#include "Models/WebhookMapping.h"
#include "Services/Events/EventLog.h"

#include "AppCore/JsonRead.h"
#include "AppCore/UuidText.h"

#include "Support/FakeTimers.h"
#include "TestEventLoop.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The user defaults as the event log sees them: one value, and a count of
// writes.
struct FakeDefaults {
    // Empty until the first write, or filled by a test that wants the log to find something at its
    // start.
    std::optional<QByteArray> value;
    int writes = 0;

    // Both functions hold a pointer to this object, so it must not move and must outlive a log
    // using them. A delay and timers are left out; without them a change is written during the
    // call that caused it.
    EventLog::Storage storage()
    {
        return {[this] { return value; },
                [this](const QByteArray& data) {
                    value = data;
                    ++writes;
                }};
    }
    QJsonArray storedRecords() const
    {
        // Missing or unreadable bytes give an empty array, so a size check fails plainly instead
        // of crashing.
        const auto object = JsonRead::parseObject(value.value_or(QByteArray()));
        return object ? object->value(QStringLiteral("records")).toArray() : QJsonArray();
    }
};

// Snapshot requests held until the test answers them.
struct FakeSnapshots {
    struct Request {
        QString cameraId;
        double maxAge;
        // Kept so that the test chooses the moment and the outcome: a picture, no picture, or a
        // call after the log is gone.
        std::function<void(std::optional<QImage>)> done;
    };
    // Stands in the order of asking, so index 0 is the first snapshot ever requested.
    std::vector<Request> requests;

    EventLog::SnapshotFetcher fetcher()
    {
        return [this](const QString& cameraId, double maxAge, std::function<void(std::optional<QImage>)> done) {
            requests.push_back({cameraId, maxAge, std::move(done)});
        };
    }
};

// Without a camera id the entry counts as one with its own stream address, and no snapshot is
// requested for it. Two entries made here have different entryIds, which the removal test depends
// on.
WebhookMapping entry(const QString& label, std::optional<QString> cameraId = std::nullopt)
{
    WebhookMapping mapping;
    mapping.label = label;
    mapping.protectCameraId = std::move(cameraId);
    return mapping;
}

QImage picture()
{
    // Small enough to be kept unscaled, so tests can expect the same 4 x 3 back.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

bool holds(const EventHistory& history, const QUuid& id)
{
    return std::any_of(history.records().begin(), history.records().end(),
                       [&](const EventRecord& record) { return record.id() == id; });
}

// A fixed moment, so tests set the order of events through offsets and not through the real clock.
const Date start = Date::fromSecondsSinceReference(780000000.0);

TEST(EventLogTest, KeepsTheTwentyNewestAndStoresThemAfterEveryChange)
{
    FakeDefaults defaults;
    EventLog log(defaults.storage(), {});
    const WebhookMapping door = entry(QStringLiteral("Haustür"));
    int published = 0;
    QObject::connect(&log, &EventLog::historyChanged, [&] { ++published; });

    // Records seconds 0 to 20, which is one more than fits: second 0 drops out and 1 to 20 stay,
    // newest first.
    for (int i = 0; i < 21; ++i) {
        log.record(door, QStringLiteral("Person"), start.addingSeconds(i));
    }
    EXPECT_EQ(published, 21);
    EXPECT_EQ(defaults.writes, 21);
    ASSERT_EQ(log.history().records().size(), 20);
    EXPECT_EQ(log.history().records().first().date(), start.addingSeconds(20));
    EXPECT_EQ(log.history().records().last().date(), start.addingSeconds(1));
    EXPECT_EQ(defaults.storedRecords().size(), 20);

    // These keys are the stored format that the next launch reads; renaming one would lose what
    // users already have.
    const QJsonObject newest = defaults.storedRecords().first().toObject();
    EXPECT_EQ(newest.value("entryId").toString(), UuidText::format(door.entryId));
    EXPECT_TRUE(UuidText::parse(newest.value("id").toString()));
    EXPECT_EQ(newest.value("cameraName").toString(), QStringLiteral("Haustür"));
    EXPECT_EQ(newest.value("kindLabel").toString(), QStringLiteral("Person"));
    EXPECT_DOUBLE_EQ(newest.value("date").toDouble(), start.addingSeconds(20).secondsSinceReference());

    // An event older than all twenty falls off at once, but still counts as
    // a change that is stored.
    log.record(door, std::nullopt, start);
    // The new event at second 0 sorts behind the twenty, as number 21, and is cut off again, so
    // the oldest one is still second 1.
    EXPECT_EQ(log.history().records().last().date(), start.addingSeconds(1));
    EXPECT_EQ(defaults.writes, 22);

    // What was stored is what the next launch reads.
    EventLog reloaded(defaults.storage(), {});
    EXPECT_EQ(reloaded.history(), log.history());
    EXPECT_EQ(defaults.writes, 22) << "loading writes nothing";
}

TEST(EventLogTest, AWriteDelayStoresChangesTogetherAndAPendingOneWhenTheLogGoes)
{
    TestEventLoop::ensureApplication();
    FakeDefaults defaults;
    FakeTimers timers;
    EventLog::Storage storage = defaults.storage();
    // With a delay and timers set, a change starts a timer instead of writing at once. The fake
    // timers move only when the test advances them, in seconds.
    storage.delay = std::chrono::milliseconds(1500);
    storage.timers = &timers;
    const WebhookMapping door = entry(QStringLiteral("Haustür"));
    {
        // The inner scope ends the log's life while the storage and the timers still exist, as its
        // last write needs them.
        EventLog log(storage, {});
        log.record(door, QStringLiteral("Person"), start);
        timers.advance(1);
        log.record(door, QStringLiteral("Fahrzeug"), start.addingSeconds(1));
        // Shown at once, written later: both changes in one write, timed
        // from the first.
        EXPECT_EQ(log.history().records().size(), 2);
        EXPECT_EQ(defaults.writes, 0);
        // 1 + 0.4 s is still short of the 1.5 s; the next 0.1 s reaches it. Had the second change
        // restarted the timer, the write would come at 2.5 s.
        timers.advance(0.4);
        EXPECT_EQ(defaults.writes, 0);
        timers.advance(0.1);
        EXPECT_EQ(defaults.writes, 1);
        EXPECT_EQ(defaults.storedRecords().size(), 2);

        // A change still waiting when the log goes (the application quits)
        // is written then.
        log.record(door, std::nullopt, start.addingSeconds(2));
        EXPECT_EQ(defaults.writes, 1);
    }
    // The third change was never due by timer, so this second write came from the log's
    // destruction.
    EXPECT_EQ(defaults.writes, 2);
    EXPECT_EQ(defaults.storedRecords().size(), 3);
}

TEST(EventLogTest, NamesTheCameraAndLeavesOutAMissingKindLabel)
{
    FakeDefaults defaults;
    EventLog log(defaults.storage(), {});
    struct Case {
        QString label;
        QString cameraName;
    };
    const Case cases[] = {
        {QStringLiteral("  Garten \n"), QStringLiteral("Garten")},
        {QStringLiteral("   "), QStringLiteral("Kamera")},
        {QString(), QStringLiteral("Kamera")},
    };
    // The three events carry the same date, and first() must be the one just recorded: among equal
    // dates the later arrival goes in front.
    for (const Case& c : cases) {
        log.record(entry(c.label), std::nullopt, start);
        EXPECT_EQ(log.history().records().first().cameraName(), c.cameraName);
        EXPECT_EQ(log.history().records().first().kindLabel(), std::nullopt);
    }
    // A missing label leaves the key out altogether instead of storing an empty text or null.
    for (const QJsonValue& record : defaults.storedRecords()) {
        EXPECT_FALSE(record.toObject().contains(QStringLiteral("kindLabel")));
    }
    EventLog reloaded(defaults.storage(), {});
    EXPECT_EQ(reloaded.history().records().first().kindLabel(), std::nullopt);
}

TEST(EventLogTest, RemovesRecordsOfDeletedEntriesAndSavesOnlyChanges)
{
    FakeDefaults defaults;
    EventLog log(defaults.storage(), {});
    const WebhookMapping kept = entry(QStringLiteral("Kept"));
    const WebhookMapping gone = entry(QStringLiteral("Gone"));
    log.record(kept, std::nullopt, start);
    log.record(gone, std::nullopt, start.addingSeconds(1));
    log.record(kept, std::nullopt, start.addingSeconds(2));
    ASSERT_EQ(defaults.writes, 3);

    // Entries without records: nothing changes, nothing is written.
    log.removeEntries({kept.entryId, gone.entryId, UuidText::random()});
    EXPECT_EQ(defaults.writes, 3);
    EXPECT_EQ(log.history().records().size(), 3);

    // The list names the entries that still exist, not those to delete. "Gone" is missing from it,
    // so its one record goes and the two of "Kept" stay.
    log.removeEntries({kept.entryId});
    EXPECT_EQ(defaults.writes, 4);
    ASSERT_EQ(log.history().records().size(), 2);
    for (const EventRecord& record : log.history().records()) {
        EXPECT_EQ(record.entryId(), UuidText::format(kept.entryId));
    }
    EXPECT_EQ(defaults.storedRecords().size(), 2);
}

TEST(EventLogTest, AnUnreadableStoredValueGivesAnEmptyHistoryAndStaysUntilTheNextChange)
{
    // Three ways to be unusable: no JSON at all, JSON that is not an object, and an object whose
    // records are not a list.
    for (const QByteArray& stored : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"records":7})")}) {
        FakeDefaults defaults;
        defaults.value = stored;
        EventLog log(defaults.storage(), {});
        EXPECT_TRUE(log.history().records().isEmpty()) << stored.constData();
        // Reading must not replace what it could not understand; the old bytes go when the next
        // event is recorded.
        EXPECT_EQ(defaults.value, stored);
        EXPECT_EQ(defaults.writes, 0);

        log.record(entry(QStringLiteral("Tor")), std::nullopt, start);
        EXPECT_EQ(defaults.storedRecords().size(), 1);
    }
}

TEST(EventLogTest, FetchesAFreshPictureForConsoleCamerasAndKeepsOnlyLiveOnes)
{
    FakeDefaults defaults;
    FakeSnapshots snapshots;
    // Held by pointer so that the end of this test can destroy the log while a snapshot is still
    // on its way.
    auto log = std::make_unique<EventLog>(defaults.storage(), snapshots.fetcher());
    int pictureChanges = 0;
    QObject::connect(log.get(), &EventLog::thumbnailsChanged, [&] { ++pictureChanges; });

    // Entries with their own stream address get no picture.
    log->record(entry(QStringLiteral("RTSP")), std::nullopt, start);
    EXPECT_TRUE(snapshots.requests.empty());

    log->record(entry(QStringLiteral("Hof"), QStringLiteral("cam-1")), QStringLiteral("Person"),
                start.addingSeconds(1));
    ASSERT_EQ(snapshots.requests.size(), 1u);
    EXPECT_EQ(snapshots.requests[0].cameraId, QStringLiteral("cam-1"));
    EXPECT_EQ(snapshots.requests[0].maxAge, 0.0) << "always a fresh picture";
    // Taken now, while this event is the newest; the picture is filed under the record's id, not
    // under the camera's.
    const QUuid first = log->history().records().first().id();
    snapshots.requests[0].done(picture());
    ASSERT_TRUE(log->thumbnails().contains(first));
    EXPECT_EQ(log->thumbnails().value(first).size(), QSize(4, 3));
    EXPECT_EQ(pictureChanges, 1);

    // A failed fetch leaves the (already stored) record without a picture.
    log->record(entry(QStringLiteral("Hof"), QStringLiteral("cam-1")), std::nullopt, start.addingSeconds(2));
    // No picture, no signal: the count of changes is still 1 after this, as the final 2 further
    // down shows.
    snapshots.requests[1].done(std::nullopt);
    EXPECT_EQ(log->thumbnails().size(), 1);
    EXPECT_EQ(log->history().records().size(), 3);

    // A picture whose record was pushed out before it came is dropped, and
    // the prune also drops older pictures of evicted records.
    log->record(entry(QStringLiteral("Hof"), QStringLiteral("cam-1")), std::nullopt, start.addingSeconds(0.5));
    // Second 0.5 sorts behind seconds 2 and 1 and before second 0, which makes it index 2.
    const QUuid late = log->history().records().at(2).id();
    // Twenty newer events fill the whole history. They have no camera, so they add no snapshot
    // requests and index 2 stays the late one.
    for (int i = 0; i < 20; ++i) {
        log->record(entry(QStringLiteral("Neu")), std::nullopt, start.addingSeconds(100 + i));
    }
    ASSERT_FALSE(holds(log->history(), late));
    ASSERT_FALSE(holds(log->history(), first));
    snapshots.requests[2].done(picture());
    EXPECT_TRUE(log->thumbnails().isEmpty());
    // Goes up by one although no picture was added: losing the picture of the first record is a
    // change as well.
    EXPECT_EQ(pictureChanges, 2);

    // A picture arriving after the log is gone is ignored.
    log->record(entry(QStringLiteral("Hof"), QStringLiteral("cam-1")), std::nullopt, start.addingSeconds(500));
    // Taken out before the reset and called after it. There is no check behind the call; the test
    // passes when the callback does not touch the destroyed log.
    auto pending = std::move(snapshots.requests.back().done);
    log.reset();
    pending(picture());
}

} // namespace

TEST(EventLogTest, KeepsACameraPictureOnlyAsLargeAsTheThumbnailNeeds)
{
    FakeDefaults defaults;
    FakeSnapshots snapshots;
    EventLog log(defaults.storage(), snapshots.fetcher());
    struct Case {
        QSize delivered;
        QSize kept;
    };
    // Large pictures shrink, with their proportions kept, until they just cover 162 x 102, three
    // times 54 x 34. For 3840 x 2160 the height decides: 102 / 2160 x 3840 gives 181. For 1080 x
    // 1920 the width decides: 162 / 1080 x 1920 gives 288. The 160 x 90 picture is already smaller
    // and is not enlarged.
    const Case cases[] = {
        {{3840, 2160}, {181, 102}},
        {{2688, 1512}, {181, 102}},
        {{1080, 1920}, {162, 288}},
        {{160, 90}, {160, 90}},
    };
    for (const Case& c : cases) {
        // The date is the same each time; the newest arrival goes in front, so first() is the
        // record of this case.
        log.record(entry(QStringLiteral("Hof"), QStringLiteral("cam-1")), std::nullopt, start);
        const QUuid id = log.history().records().first().id();
        QImage full(c.delivered, QImage::Format_RGB32);
        full.fill(Qt::darkGreen);
        snapshots.requests.back().done(full);
        ASSERT_TRUE(log.thumbnails().contains(id));
        const QImage kept = log.thumbnails().value(id);
        EXPECT_EQ(kept.size(), c.kept) << c.delivered.width() << "x" << c.delivered.height();
        EXPECT_GE(kept.width(), 54);
        EXPECT_GE(kept.height(), 34);
    }
}
