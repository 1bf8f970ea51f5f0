/*
 * Checks how camera events start the rules of the matching entries: when a rule runs, waits, is
 * skipped or fails, and what is then logged. An event passes from fire() into the service, which
 * looks up rules in the settings, sends webhooks through a real runner to a local server and plays
 * sounds through a fake. Rule times follow a fake clock and fake timers that tests move by hand,
 * while the HTTP traffic needs the real event loop to turn. Tests therefore advance the time first
 * and then wait for requests or log lines to appear.
 */
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventRuleService.h"

#include "DurududOzo/ProtectTrigger.h"

#include "ConsoleTestServer.h"
#include "FakeClock.h"
#include "SessionTestKit.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeTimers.h"
#include "Support/LogCapture.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString camera = QStringLiteral("cam-1");

class EventRuleServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(target->listen());
        // The paths tell outcomes apart: /hook succeeds, /broken answers 500, and /moved shows
        // that a rule used its changed address.
        target->route("POST", "/hook", TestResponse::empty(204));
        target->route("GET", "/hook", TestResponse::empty(200));
        target->route("POST", "/broken", TestResponse::empty(500));
        target->route("POST", "/moved", TestResponse::empty(204));
    }

    QString url(const char* path) const { return QStringLiteral("http://%1%2").arg(target->address(), path); }

    std::unique_ptr<EventRuleService> makeService()
    {
        // The service works on the fixture's own objects, so settings changed by a test later on
        // are seen by rules that are already waiting.
        return std::make_unique<EventRuleService>(
            EventRuleService::Environment{*world.settings, world.log, world.sound, actions, timers});
    }

    void fire(TriggerKindSet kinds, const QString& cameraId = camera)
    {
        // The event carries the fake clock's time, so advancing the clock between two calls sets
        // the distance between the events.
        service->handle(ProtectTrigger{QStringLiteral("event"), cameraId, std::move(kinds), clock.now()});
    }

    // Gives a scheduled run or request that must not come a chance to show.
    void settle(int ms = 150) { TestEventLoop::spin(ms); }

    // Waits until `done` holds (however slow the machine), then a little
    // longer for anything extra that should not come.
    void settleOnce(const std::function<bool()>& done)
    {
        // EXPECT and not ASSERT: after a time-out the test goes on, and its own checks then show
        // what was missing.
        EXPECT_TRUE(TestEventLoop::waitUntil(done));
        settle(100);
    }

    int hits(const QByteArray& target_) const { return target->requestsTo(target_).size(); }

    std::unique_ptr<ConsoleTestServer> target = ConsoleTestServer::plainHttp();
    EventsWorld world;
    FakeClock clock;
    // Built on the same clock as the events, so both follow one time.
    FakeTimers timers{clock};
    FakeConnectionRouter router;
    CameraActionRunner actions{router};
    LogCapture logs;
    // Must stay the last member: makeService() uses the world, the timers and the runner, which
    // have to exist by then. Being last, it is also destroyed first, before the objects it uses.
    std::unique_ptr<EventRuleService> service = makeService();
};

TEST_F(EventRuleServiceTest, RuleRunsOncePerThirtySecondsFromTheEventThatStartedIt)
{
    world.settings->setMappings({consoleEntry(camera, QStringLiteral("Haustür"), {TriggerKind::person},
                                              {webhookRule(QStringLiteral("person"), url("/hook"))})});

    // Traced: the event at 0 s starts the rule, the one at 10 s falls into its thirty seconds and
    // is dropped, the one at 31 s runs again. That last one comes just 21 s after the dropped
    // event, so it would fail if dropped events restarted the period.
    fire({TriggerKind::person});
    clock.advance(10);
    fire({TriggerKind::person});
    settleOnce([&] { return hits("/hook") >= 1; });
    EXPECT_EQ(hits("/hook"), 1);

    clock.advance(21); // 31 s after the first event
    fire({TriggerKind::person});
    // Waits for both signs because the server sees a request before the runner has its answer, and
    // the log line may follow later.
    settleOnce([&] { return hits("/hook") >= 2 && world.logTitles().size() >= 2; });
    EXPECT_EQ(hits("/hook"), 2);
    EXPECT_EQ(world.logTitles(), QStringList({QStringLiteral("Person → Webhook"), QStringLiteral("Person → Webhook")}));
}

TEST_F(EventRuleServiceTest, EachEntryRunsItsOwnRuleAndOtherKindsOrCamerasRunNothing)
{
    world.settings->setMappings({
        consoleEntry(camera, QStringLiteral("Vorne"), {}, {webhookRule(QStringLiteral("vehicle"), url("/hook"))}),
        consoleEntry(camera, QStringLiteral("Vorne weit"), {}, {webhookRule(QStringLiteral("vehicle"), url("/hook"))}),
        consoleEntry(QStringLiteral("cam-2"), QStringLiteral("Hof"), {},
                     {webhookRule(QStringLiteral("vehicle"), url("/hook"))}),
    });

    // One event with two kinds: "vehicle" matches the rule of both entries on this camera,
    // "motion" matches none. The person event after it finds no rule, so two requests are expected
    // in all.
    fire({TriggerKind::vehicle, TriggerKind::motion});
    fire({TriggerKind::person});
    settleOnce([&] { return hits("/hook") >= 2 && world.log.history().records().size() >= 2; });

    EXPECT_EQ(hits("/hook"), 2);
    QStringList cameras;
    for (const EventRecord& record : world.log.history().records()) {
        cameras.append(record.cameraName());
    }
    // Sorted because the two requests run side by side and their answers may come back in either
    // order.
    cameras.sort();
    EXPECT_EQ(cameras, QStringList({QStringLiteral("Vorne"), QStringLiteral("Vorne weit")}));
}

TEST_F(EventRuleServiceTest, DelayedRuleRunsAgainstTheSettingsOfThatMoment)
{
    EventRule rule = webhookRule(QStringLiteral("person"), url("/hook"), 600);
    WebhookMapping entry = consoleEntry(camera, QStringLiteral("Garten"), {}, {rule});
    world.settings->setMappings({entry});

    fire({TriggerKind::person});
    // One second short of the delay, so the request must not have gone out yet.
    timers.advance(599);
    settle(100);
    EXPECT_EQ(hits("/hook"), 0) << "the rule waits its 600 s";

    // Changes the same rule object and so keeps its id, by which the service can find the waiting
    // rule again in the new settings.
    rule.setWebhook(EventRuleWebhook(QStringLiteral("POST"), url("/moved")));
    entry.eventRules = {rule};
    world.settings->setMappings({entry});
    timers.advance(1);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return hits("/moved") == 1; }));
    EXPECT_EQ(hits("/hook"), 0);
}

TEST_F(EventRuleServiceTest, RuleChangedOrRemovedWhileWaitingIsSkippedWithItsReason)
{
    EventRule changed = webhookRule(QStringLiteral("person"), url("/hook"), 100);
    EventRule emptied = webhookRule(QStringLiteral("person"), url("/hook"), 100);
    EventRule removed = webhookRule(QStringLiteral("person"), url("/hook"), 100);
    // The three rules start alike and differ only in what happens to them during their 100 s.
    WebhookMapping entry = consoleEntry(camera, QStringLiteral("Einfahrt"), {}, {changed, emptied, removed});
    world.settings->setMappings({entry});

    fire({TriggerKind::person});
    changed.setKind(QStringLiteral("vehicle"));
    emptied.setWebhook(std::nullopt);
    // "removed" is left out of the list. "changed" now waits for another kind of event, and
    // "emptied" has neither a webhook nor a sound left.
    entry.eventRules = {changed, emptied};
    world.settings->setMappings({entry});
    timers.advance(100);
    // Waits for the messages because a skipped rule sends no request that could be waited for.
    settleOnce([&] {
        return logs.linesStartingWith(QStringLiteral("Event rule ")).size() >= 3 && world.sound.talkbackLog.size() >= 2;
    });

    EXPECT_EQ(hits("/hook"), 0);
    EXPECT_TRUE(world.log.history().records().isEmpty()) << "skipped runs write no event-log line";
    const QStringList lines = logs.linesStartingWith(QStringLiteral("Event rule "));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Event rule %1 skipped: its event changed").arg(UuidText::format(changed.id()))))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Event rule %1 skipped: nothing to do (no valid webhook, no playable sound)")
                           .arg(UuidText::format(emptied.id()))))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Event rule %1 was removed before it ran").arg(UuidText::format(removed.id()))));
    EXPECT_TRUE(world.sound.talkbackLog.contains(QStringLiteral("Regel übersprungen – its event changed")));
}

TEST_F(EventRuleServiceTest, SoundRulesNeedASpeakerAndABusyPlayerStillSendsTheWebhook)
{
    const QUuid chime = UuidText::random();
    world.sound.announcements.insert(chime, QStringLiteral("Gong"));
    EventRule soundOnly(UuidText::random(), QStringLiteral("ring"), std::nullopt, QString(), chime, 0);
    EventRule both(UuidText::random(), QStringLiteral("person"), EventRuleWebhook(QStringLiteral("POST"), url("/hook")),
                   QString(), chime, 0);
    const WebhookMapping silent = consoleEntry(camera, QStringLiteral("Keller"), {}, {soundOnly});
    const WebhookMapping speaker =
        consoleEntry(QStringLiteral("cam-2"), QStringLiteral("Haustür"), {}, {soundOnly, both});
    // Makes the fake sound side treat this entry as one with a speaker; "Keller" is not added and
    // so has none.
    world.sound.talkingEntries.insert(speaker.entryId);
    world.settings->setMappings({silent, speaker});

    fire({TriggerKind::ring});
    // There is nothing to wait for when nothing should happen, so a fixed time has to do.
    settle();
    EXPECT_TRUE(world.log.history().records().isEmpty()) << "a sound rule on a camera without speaker never runs";
    EXPECT_TRUE(world.sound.played.isEmpty());

    fire({TriggerKind::ring}, QStringLiteral("cam-2"));
    settleOnce([&] { return !world.logTitles().isEmpty(); });
    EXPECT_EQ(world.logTitles(), QStringList({QStringLiteral("Klingel → „Gong“")}));

    // The next sound cannot start. The rule's webhook must go out all the same, and the one log
    // line names both parts and is marked as failed.
    world.sound.nextStart = PlayStart::busy;
    fire({TriggerKind::person}, QStringLiteral("cam-2"));
    settleOnce([&] { return hits("/hook") >= 1 && world.logTitles().size() >= 2; });
    EXPECT_EQ(hits("/hook"), 1);
    EXPECT_EQ(world.logTitles().value(0), QStringLiteral("Person → Webhook + „Gong“ (fehlgeschlagen)"));
    EXPECT_EQ(world.sound.talkbackLog.value(0),
              QStringLiteral("Regel: Ton „Gong“ für Haustür übersprungen – es wird gerade gesprochen oder angesagt"));
}

TEST_F(EventRuleServiceTest, FailedWebhookIsLoggedWithOurTextAndMarksTheLine)
{
    WebhookMapping entry =
        consoleEntry(camera, QStringLiteral("Tor"), {}, {webhookRule(QStringLiteral("licensePlate"), url("/broken"))});
    entry.eventRules[0].setBearerToken(QStringLiteral("geheim-123"));
    world.settings->setMappings({entry});
    // Muting concerns the popups; the rule must still send its request while it is on.
    world.settings->muteAll(MuteDuration::defaultLong());

    fire({TriggerKind::licensePlate});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !world.log.history().records().isEmpty(); }));

    EXPECT_EQ(target->requestsTo("/broken").value(0).header("Authorization"), "Bearer geheim-123")
        << "muted popups do not stop rules";
    EXPECT_EQ(world.logTitles(), QStringList({QStringLiteral("Kennzeichen → Webhook (fehlgeschlagen)")}));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Event rule webhook failed: Server antwortete mit Status 500.")))
        << logs.lines().join('\n').toStdString();
    // Goes through every captured line, not just the failure line: neither the token nor the path
    // may appear in any of them.
    for (const QString& line : logs.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("geheim-123")) || line.contains(QStringLiteral("/broken")))
            << line.toStdString();
    }
}

TEST(EventRuleRequest, BuildsTheWebhookButtonOfARule)
{
    struct Case {
        std::optional<EventRuleWebhook> webhook;
        CameraAction::Method method;
        QString url;
    };
    // The method must match "GET" exactly; the lower-case "get" becomes a POST. The address is
    // passed on unchanged, blanks included, and a rule without a webhook gives an empty address.
    const Case cases[] = {
        {EventRuleWebhook(QStringLiteral("GET"), QStringLiteral("https://a.example/x")), CameraAction::Method::get,
         QStringLiteral("https://a.example/x")},
        {EventRuleWebhook(QStringLiteral("get"), QStringLiteral(" https://a.example/x ")), CameraAction::Method::post,
         QStringLiteral(" https://a.example/x ")},
        {std::nullopt, CameraAction::Method::post, QString()},
    };
    for (const Case& c : cases) {
        const EventRule rule(UuidText::random(), QStringLiteral("person"), c.webhook, QStringLiteral("tok"));
        const CameraAction action = EventRuleService::request(rule);
        EXPECT_EQ(action.title, QStringLiteral("Regel"));
        EXPECT_EQ(action.url, c.url);
        EXPECT_EQ(action.method, c.method);
        EXPECT_EQ(action.bearerToken, QStringLiteral("tok"));
        EXPECT_EQ(action.icon, ActionIcon::bolt);
        // A rule runs with nobody there to answer a question, so its request must not ask for
        // confirmation.
        EXPECT_FALSE(action.confirmBeforeRun);
        EXPECT_FALSE(action.soundId);
        EXPECT_NE(action.id, EventRuleService::request(rule).id) << "each request gets a new id";
    }
}

} // namespace
