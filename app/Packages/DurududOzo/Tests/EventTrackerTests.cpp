/*
 * Checks how JSON event messages become frames and triggers, and how a tracker turns a run of
 * frames into reports of newly seen kinds. The helpers build message bytes and expected values
 * from the same defaults, camera "c1" and one fixed start, so that a case spells out only what
 * differs. Messages go through EventMessage::frame and parse on their own, or into
 * EventTracker::ingest, which takes raw bytes as well as ready frames. Tracker tests are stateful:
 * what an ingest reports depends on the ones before it, so their order matters. The last test
 * covers EventDeduplicator, a bounded memory of ids.
 */
#include "ConsolePrinters.h"

#include "DurududOzo/EventDeduplicator.h"
#include "DurududOzo/EventMessage.h"
#include "DurududOzo/EventTracker.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

namespace {

using K = TriggerKind;
using Add = EventMessage::Add;
using Update = EventMessage::Update;

// No expectation mentions modelKey or score: extra fields must not disturb parsing. The start is
// in milliseconds, so 1700000000000 / 1000 gives the 1700000000 seconds of start1700.
const QByteArray ringMessage =
    R"({"type":"add","item":{"id":"e1","modelKey":"event","type":"ring","start":1700000000000,"device":"c1","score":0}})";

// names is pasted in as raw JSON, so callers pass a whole array or the text "null"; a null pointer
// leaves the field out altogether. Nothing is escaped, so id, type and device must be plain text.
QByteArray add(const char* id, const char* type, const char* names = nullptr, const char* device = "c1")
{
    // The item stays open here so that the optional field can still be appended; the "}}" at the
    // end closes the item and then the message.
    QByteArray item = QByteArray(R"({"id":")") + id + R"(","type":")" + type + R"(","device":")" + device +
                      R"(","start":1700000000000)";
    if (names) {
        item += QByteArray(R"(,"smartDetectTypes":)") + names;
    }
    return R"({"type":"add","item":)" + item + "}}";
}

// Carries no device, type or start, so whatever a tracker reports for them after an update must
// come from its stored entry.
QByteArray update(const char* id, const char* names)
{
    return QByteArray(R"({"type":"update","item":{"id":")") + id + R"(","smartDetectTypes":)" + names + "}}";
}

// The same instant as the start in ringMessage and add(), in seconds. Changing one of them alone
// breaks the comparisons.
const Date start1700 = Date::fromUnixSeconds(1700000000.0);

// kinds holds only what is new in this report, previous what the event had before it. An event
// known for person that gains vehicle is tracked(id, {vehicle}, {person}).
TrackedTrigger tracked(const char* id, TriggerKindSet kinds, TriggerKindSet previous = {}, const char* camera = "c1",
                       Date start = start1700)
{
    return TrackedTrigger{ProtectTrigger{id, camera, std::move(kinds), start}, std::move(previous)};
}

} // namespace

TEST(EventMessage, RingAdd)
{
    const auto frame = EventMessage::frame(ringMessage);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, EventMessage::Frame(Add{"e1", "c1", {K::ring}, start1700, false}));
    // Ties the shared constant to a calendar time, which shows that it counts seconds and not
    // milliseconds.
    EXPECT_EQ(start1700.toQDateTime(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));

    const auto trigger = EventMessage::parse(ringMessage);
    EXPECT_EQ(trigger, (ProtectTrigger{"e1", "c1", {K::ring}, start1700}));
}

TEST(EventMessage, AddFramesByEventType)
{
    // Message, expected kinds, expected isLine. Unknown names such as "hovercraft" are dropped,
    // and synonyms merge because the kinds form a set: "car" and "vehicle" give one vehicle. Only
    // the line type turns person and pet into line kinds, while package has the same kind there.
    // An add without kinds still yields a frame, which the tracker needs to register the event.
    const std::tuple<QByteArray, TriggerKindSet, bool> cases[] = {
        {add("e", "motion"), {K::motion}, false},
        // Detection names are not looked at for ring and motion events.
        {add("e", "motion", R"(["person"])"), {K::motion}, false},
        {add("e", "smartDetectZone"), {}, false},
        {add("e", "smartDetectZone", "null"), {}, false},
        {add("e", "smartDetectZone", R"(["person","car","vehicle","hovercraft"])"), {K::person, K::vehicle}, false},
        {add("e", "smartDetectLoiterZone", R"(["pet"])"), {K::animal}, false},
        {add("e", "smartAudioDetect", R"(["alrmSmoke","smoke_cmonx","alrmCmonx"])"),
         {K::smoke, K::carbonMonoxide},
         false},
        {add("e", "smartDetectLine", R"(["person","package","pet"])"),
         {K::personLine, K::package, K::animalLine},
         true},
    };
    for (const auto& [message, kinds, isLine] : cases) {
        const auto frame = EventMessage::frame(message);
        ASSERT_TRUE(frame) << message.toStdString();
        EXPECT_EQ(*frame, EventMessage::Frame(Add{"e", "c1", kinds, start1700, isLine})) << message.toStdString();
    }
}

TEST(EventMessage, StartFromMillisecondsOrClock)
{
    FakeClock clock;
    const QByteArray fraction =
        R"({"type":"add","item":{"id":"e","type":"motion","device":"c","start":1700000000123.5}})";
    const auto withFraction = EventMessage::frame(fraction, clock.function());
    ASSERT_TRUE(withFraction);
    // 1700000000123.5 ms / 1000 is 1700000000.1235 s, so the fraction of a millisecond must
    // survive the conversion.
    EXPECT_DOUBLE_EQ(std::get<Add>(*withFraction).start.unixSeconds(), 1700000000.1235);

    // A missing, null or out-of-range start falls back to the clock, whereas a start of the wrong
    // JSON type makes the whole message invalid, as MessagesWithoutFrame checks.
    for (const char* message : {R"({"type":"add","item":{"id":"e","type":"motion","device":"c"}})",
                                R"({"type":"add","item":{"id":"e","type":"motion","device":"c","start":null}})",
                                // Times no console can mean count as none.
                                R"({"type":"add","item":{"id":"e","type":"motion","device":"c","start":1e300}})",
                                R"({"type":"add","item":{"id":"e","type":"motion","device":"c","start":-1e300}})",
                                R"({"type":"add","item":{"id":"e","type":"motion","device":"c","start":1e19}})"}) {
        const auto frame = EventMessage::frame(QByteArray(message), clock.function());
        ASSERT_TRUE(frame) << message;
        EXPECT_EQ(std::get<Add>(*frame).start, clock.now()) << message;
        EXPECT_FALSE(std::get<Add>(*frame).start.toIsoString().isEmpty());
    }
}

TEST(EventMessage, UpdateFrames)
{
    EXPECT_EQ(EventMessage::frame(update("e", R"(["person","car"])")),
              EventMessage::Frame(Update{"e", {K::person, K::vehicle}}));
    // Names match case-sensitively, so "Person" counts as unknown. The frame still exists, with an
    // empty set.
    EXPECT_EQ(EventMessage::frame(update("e", R"(["nothing","Person"])")), EventMessage::Frame(Update{"e", {}}));
    // Camera, type and start are not needed (nor looked at) for an update.
    EXPECT_EQ(EventMessage::frame(R"({"type":"update","item":{"id":"e","type":"bogus","smartDetectTypes":["face"]}})"),
              EventMessage::Frame(Update{"e", {K::face}}));
    // An update has no camera or start to fill a trigger with, so parse returns nothing although
    // frame succeeds.
    EXPECT_FALSE(EventMessage::parse(update("e", R"(["person"])")));
}

TEST(EventMessage, MessagesWithoutFrame)
{
    const QByteArray cases[] = {
        "",
        "not json",
        "[]",
        R"("add")",
        R"({"type":"add"})",
        R"({"item":{"id":"e","type":"ring","device":"c"}})",
        R"({"type":null,"item":{"id":"e","type":"ring","device":"c"}})",
        R"({"type":"add","item":null})",
        R"({"type":"add","item":[]})",
        R"({"type":5,"item":{"id":"e","type":"ring","device":"c"}})",
        R"({"type":"Add","item":{"id":"e","type":"ring","device":"c"}})",
        R"({"type":"remove","item":{"id":"e","type":"ring","device":"c"}})",
        // Fields a frame kind needs.
        R"({"type":"add","item":{"type":"ring","device":"c"}})",
        R"({"type":"add","item":{"id":"e","type":"ring"}})",
        R"({"type":"add","item":{"id":"e","type":"ring","device":null}})",
        R"({"type":"add","item":{"id":"e","device":"c"}})",
        R"({"type":"add","item":{"id":"e","type":"smartDetectTrack","device":"c"}})",
        R"({"type":"update","item":{"id":"e"}})",
        R"({"type":"update","item":{"id":"e","smartDetectTypes":null}})",
        R"({"type":"update","item":{"smartDetectTypes":["person"]}})",
        // A present field of the wrong type spoils the message, needed or not.
        R"({"type":"add","item":{"id":"e","type":"ring","device":"c","start":"1700000000000"}})",
        R"({"type":"add","item":{"id":"e","type":"ring","device":"c","smartDetectTypes":"person"}})",
        R"({"type":"add","item":{"id":"e","type":"ring","device":"c","smartDetectTypes":["person",1]}})",
        R"({"type":"add","item":{"id":"e","type":"ring","device":"c","smartDetectTypes":[null]}})",
        R"({"type":"add","item":{"id":7,"type":"ring","device":"c"}})",
        R"({"type":"add","item":{"id":"e","type":["ring"],"device":"c"}})",
        R"({"type":"add","item":{"id":"e","type":"ring","device":{}}})",
        R"({"type":"update","item":{"id":"e","device":5,"smartDetectTypes":["person"]}})",
        R"({"type":"update","item":{"id":"e","start":true,"smartDetectTypes":["person"]}})",
    };
    // Both entry points must refuse the message; parse may not accept what frame rejects.
    for (const QByteArray& message : cases) {
        EXPECT_FALSE(EventMessage::frame(message)) << message.toStdString();
        EXPECT_FALSE(EventMessage::parse(message)) << message.toStdString();
    }
    // parse is stricter than frame: this add has a frame, but without kinds there is no trigger.
    EXPECT_FALSE(EventMessage::parse(add("e", "smartDetectZone")));
}

TEST(EventTracker, ReportsEachKindOnceWithTheFirstMessage)
{
    EventTracker tracker(200);
    EXPECT_EQ(tracker.ingest(ringMessage), tracked("e1", {K::ring}));
    // The same message again brings no new kind, so nothing is reported.
    EXPECT_FALSE(tracker.ingest(ringMessage));

    // An add without kinds registers the event and reports nothing.
    EXPECT_FALSE(tracker.ingest(add("e2", "smartDetectZone", nullptr, "c2")));
    // e2 counts as tracked although it has reported nothing so far.
    EXPECT_EQ(tracker.count(), 2);
    EXPECT_EQ(tracker.ingest(update("e2", R"(["person"])")), tracked("e2", {K::person}, {}, "c2"));
    // "car" maps to vehicle, which is new; person is already known and moves to the previous set.
    EXPECT_EQ(tracker.ingest(update("e2", R"(["person","car"])")), tracked("e2", {K::vehicle}, {K::person}, "c2"));
    EXPECT_FALSE(tracker.ingest(update("e2", R"(["car","vehicle","person","unknown"])")));
    // An empty list does not clear the known kinds: the next report still has person and vehicle
    // as previous.
    EXPECT_FALSE(tracker.ingest(update("e2", "[]")));

    // A repeated add with another camera and start changes neither.
    EXPECT_EQ(tracker.ingest(add("e2", "smartAudioDetect", R"(["alrmBark"])", "other")),
              tracked("e2", {K::bark}, {K::person, K::vehicle}, "c2"));
    EXPECT_EQ(tracker.entries().value("e2").cameraId, "c2");
}

TEST(EventTracker, UpdatesOfLineEventsBecomeLineKinds)
{
    EventTracker tracker(10);
    EXPECT_EQ(tracker.ingest(add("e", "smartDetectLine", R"(["person","package","pet"])")),
              tracked("e", {K::personLine, K::package, K::animalLine}));
    // The update names plain kinds; the tracker applies the line form because it stored isLine
    // with the add. "person" becomes the known personLine and package is known too, which leaves
    // vehicleLine and face as new.
    EXPECT_EQ(tracker.ingest(update("e", R"(["person","vehicle","package","face"])")),
              tracked("e", {K::vehicleLine, K::face}, {K::personLine, K::package, K::animalLine}));
    EXPECT_TRUE(tracker.entries().value("e").isLine);
}

TEST(EventTracker, UnknownUpdatesAndBadMessagesChangeNothing)
{
    EventTracker tracker(10);
    // An update for an unknown id is ignored and must not create an entry, since it has no camera
    // or start to store.
    EXPECT_FALSE(tracker.ingest(update("never", R"(["person"])")));
    EXPECT_FALSE(tracker.ingest(QByteArray("{broken")));
    EXPECT_FALSE(tracker.ingest(QByteArray(R"({"type":"add","item":{"id":"x","type":"ring"}})")));
    EXPECT_EQ(tracker.count(), 0);
    EXPECT_TRUE(tracker.entries().isEmpty());
}

TEST(EventTracker, StartOfAnEventWithoutStartComesFromTheClock)
{
    FakeClock clock;
    EventTracker tracker(10, clock.function());
    const Date first = clock.now();
    EXPECT_FALSE(
        tracker.ingest(QByteArray(R"({"type":"add","item":{"id":"e","type":"smartDetectZone","device":"c"}})")));
    // With the clock moved on, a start taken at the update would differ from first.
    clock.advance(30);
    // The later update reports the start of the event's first message.
    EXPECT_EQ(tracker.ingest(update("e", R"(["face"])")), tracked("e", {K::face}, {}, "c", first));
}

TEST(EventTracker, EvictsTheOldestEventBeyondCapacity)
{
    EventTracker tracker(200);
    // 201 ids go into 200 places, so "0" is pushed out and "1" becomes the oldest.
    for (int i = 0; i <= 200; ++i) {
        ASSERT_TRUE(tracker.ingest(add(QByteArray::number(i).constData(), "smartDetectZone", R"(["person"])")));
    }
    EXPECT_EQ(tracker.count(), 200);
    EXPECT_EQ(tracker.entries().size(), 200);
    EXPECT_EQ(tracker.order().front(), "1");
    // "0" is forgotten, so its update reports nothing, while "1" is still known and gains vehicle.
    EXPECT_FALSE(tracker.ingest(update("0", R"(["car"])")));
    EXPECT_TRUE(tracker.ingest(update("1", R"(["car"])")));
    // Later messages do not refresh an event's place; a re-added id starts afresh.
    EXPECT_EQ(tracker.ingest(add("0", "smartDetectZone", R"(["person"])")), tracked("0", {K::person}));
    // "1" was updated just before, yet it is the one to go: the order follows the first add, not
    // the last use.
    EXPECT_FALSE(tracker.entries().contains("1"));
    EXPECT_EQ(tracker.count(), 200);

    // Capacities below 1 are raised to 1, so the newest event is kept.
    EventTracker single(0);
    EXPECT_EQ(single.capacity(), 1);
    single.ingest(add("a", "motion"));
    single.ingest(add("b", "motion"));
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(single.order().front(), "b");
    EXPECT_EQ(EventTracker(-5).capacity(), 1);
}

TEST(EventTracker, IngestsFramesDirectly)
{
    EventTracker tracker(5);
    // Frames passed in directly skip the JSON step but follow the same rules for new and previous
    // kinds.
    EXPECT_EQ(tracker.ingest(EventMessage::Frame(Add{"e", "c", {K::motion, K::person}, start1700, false})),
              tracked("e", {K::motion, K::person}, {}, "c"));
    EXPECT_EQ(tracker.ingest(EventMessage::Frame(Update{"e", {K::person, K::bark}})),
              tracked("e", {K::bark}, {K::motion, K::person}, "c"));
}

TEST(EventDeduplicator, RemembersUpToCapacity)
{
    // With two places, "a" and "b" fill the memory. Asking for "a" again does not renew its place,
    // so "c" pushes "a" out; "a" then counts as new and pushes out "b", while "c" is still
    // remembered.
    EventDeduplicator dedup(2);
    EXPECT_TRUE(dedup.isNew("a"));
    EXPECT_TRUE(dedup.isNew("b"));
    EXPECT_FALSE(dedup.isNew("a"));
    EXPECT_TRUE(dedup.isNew("c"));
    EXPECT_TRUE(dedup.isNew("a"));
    EXPECT_FALSE(dedup.isNew("c"));

    // Without capacity nothing is remembered and a repeated id is new again, unlike the tracker,
    // which keeps at least one event.
    for (int capacity : {0, -3}) {
        EventDeduplicator none(capacity);
        EXPECT_TRUE(none.isNew("a"));
        EXPECT_TRUE(none.isNew("a"));
    }
}
