/*
 * Checks the event rules from their parts up to their use: the webhook address, the rule with its
 * delay and JSON form, the list, the choice of rules for an event, the limit on repeated runs, and
 * the German texts. Most tests walk a table of inputs and expected results. A webhook keeps its
 * address as typed and judges it only when asked, and the tests on rules and matching build on
 * that. The debouncer tests depend on the order of their calls, because a granted run changes what
 * later calls return.
 */
#include "AppCore/EventRule.h"
#include "AppCore/EventRuleDebouncer.h"
#include "AppCore/EventRuleList.h"
#include "AppCore/EventRuleMatcher.h"
#include "AppCore/EventRuleText.h"
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"
#include "AppCore/UuidText.h"

#include <gtest/gtest.h>

namespace {

// Parsed and dereferenced during static initialisation, so these texts must stay in the strict
// form that UuidText accepts.
const QUuid ruleA = *UuidText::parse(u"11111111-1111-4111-8111-111111111111");
const QUuid ruleB = *UuidText::parse(u"22222222-2222-4222-8222-222222222222");
const QUuid soundX = *UuidText::parse(u"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");

QJsonValue json(const char* text)
{
    // The text must be valid JSON; the parse result is dereferenced unchecked.
    return *JsonRead::parse(QByteArrayView(text));
}

QByteArray compact(const QJsonValue& value)
{
    // Only for values that can be encoded: a non-finite number would leave nothing to dereference.
    return *JsonWriter::encode(value);
}

EventRule soundRule(const QString& kind, const QUuid& id = ruleA)
{
    // No webhook and an empty token, so the sound is the only action of this rule.
    return EventRule(id, kind, std::nullopt, QString(), soundX);
}

EventRule webhookRule(const QString& kind, const QString& url, const QUuid& id = ruleA)
{
    // No sound, so whether this rule can do anything depends on the address alone.
    return EventRule(id, kind, EventRuleWebhook("POST", url));
}

} // namespace

TEST(EventRuleWebhook, MethodIsGetOnlyWhenExactlyGet)
{
    EXPECT_EQ(EventRuleWebhook("GET", "x").method(), "GET");
    // The comparison is case-sensitive and whatever is not exactly "GET" becomes "POST", so a
    // request with an unknown method is still well defined.
    EXPECT_EQ(EventRuleWebhook("get", "x").method(), "POST");
    EXPECT_EQ(EventRuleWebhook("Get", "x").method(), "POST");
    EXPECT_EQ(EventRuleWebhook("PUT", "x").method(), "POST");
    // The address is stored with its blanks; trimming happens only when a URL is derived from it.
    EXPECT_EQ(EventRuleWebhook("GET", " x ").url(), " x ");

    // Decoding is lenient inside the object: a missing method gives POST, and an address that is a
    // number or null becomes empty. Only a value that is no object gives no webhook.
    EXPECT_EQ(EventRuleWebhook::fromJson(json(R"({"url":"u"})")), EventRuleWebhook("POST", "u"));
    EXPECT_EQ(EventRuleWebhook::fromJson(json(R"({"method":"GET","url":7})")), EventRuleWebhook("GET", ""));
    EXPECT_EQ(EventRuleWebhook::fromJson(json(R"({"method":"get","url":null})")), EventRuleWebhook("POST", ""));
    EXPECT_EQ(EventRuleWebhook::fromJson(json(R"("https://x")")), std::nullopt);
}

TEST(EventRuleWebhook, SecretAddressIsSchemeHostPortAndPath)
{
    // The address is trimmed, scheme and host become lower case, the port is always written out,
    // and query and fragment are dropped. The first case thus turns into https, hooks.example.net,
    // 443 and /tuer. The path keeps its case and its percent escapes, and an empty path stays
    // empty.
    const struct {
        const char* address;
        const char* expected; // nullptr: unusable, no address
    } cases[] = {
        {" https://Hooks.Example.NET/tuer?a=1#x ", "https://hooks.example.net:443/tuer"},
        {"HTTPS://hooks.example.net:443/tuer", "https://hooks.example.net:443/tuer"},
        {"http://hooks.example.net/tuer", "http://hooks.example.net:80/tuer"},
        {"https://hooks.example.net:8443", "https://hooks.example.net:8443"},
        {"https://hooks.example.net/T%C3%BCr", "https://hooks.example.net:443/T%C3%BCr"},
        {"https://[fd00::1]:8080/a", "https://[fd00::1]:8080/a"},
        {"ftp://hooks.example.net/tuer", nullptr},
        {"https:///tuer", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const EventRuleWebhook webhook("POST", QString::fromUtf8(c.address));
        // Both branches need the same type, hence the explicit optional around the text.
        const auto expected = c.expected ? std::optional<QString>(QString::fromUtf8(c.expected)) : std::nullopt;
        EXPECT_EQ(webhook.secretAddress(), expected);
    }
    // Two addresses share a secret exactly when their texts are equal.
    EXPECT_TRUE(EventRuleWebhook("GET", "https://a.example/x?1")
                    .sendsToSameAddress(EventRuleWebhook("POST", "https://A.example:443/x?2")));
    // A trailing slash makes a different path and so a different address.
    EXPECT_FALSE(EventRuleWebhook("POST", "https://a.example/x")
                     .sendsToSameAddress(EventRuleWebhook("POST", "https://a.example/x/")));
    // Unusable addresses never match, not even themselves. Comparing the two empty optionals
    // directly would call them equal.
    EXPECT_FALSE(EventRuleWebhook("POST", "").sendsToSameAddress(EventRuleWebhook("POST", "")));
}

TEST(EventRuleWebhook, RequestUrl)
{
    // Only http and https with a host give a URL. Surrounding whitespace is removed, while a blank
    // inside the host makes the address unusable. Unlike the secret address, the query stays and
    // no default port is added.
    const struct {
        const char* address;
        const char* expected; // nullptr: no request URL
    } cases[] = {
        {"  https://example.com/hook?a=1 \n", "https://example.com/hook?a=1"},
        {"http://192.168.1.5:8080/x", "http://192.168.1.5:8080/x"},
        {"HTTPS://Example.com/Path", "https://example.com/Path"},
        {"http://[::1]:9000/", "http://[::1]:9000/"},
        {"ftp://example.com/file", nullptr},
        {"https://", nullptr},
        {"https:///path-only", nullptr},
        {"example.com/hook", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"https://exa mple.com/", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = EventRuleWebhook("POST", c.address).requestUrl();
        if (c.expected) {
            // Stops here when there is no URL, because the next line dereferences it.
            ASSERT_TRUE(url) << c.address;
            EXPECT_EQ(url->toString(), c.expected) << c.address;
        } else {
            EXPECT_FALSE(url) << c.address;
        }
    }
}

TEST(EventRule, DelayIsAlwaysClamped)
{
    // The constructor, the setter and the static helper all keep the range 0 to 600, so no path
    // can store a delay outside it.
    EXPECT_EQ(EventRule(ruleA, "person", {}, {}, {}, 900).delaySeconds(), 600);
    EXPECT_EQ(EventRule(ruleA, "person", {}, {}, {}, -3).delaySeconds(), 0);
    EventRule rule(ruleA, "person");
    rule.setDelaySeconds(601);
    EXPECT_EQ(rule.delaySeconds(), 600);
    // The limits must be applied to the 64-bit value. Cut down to 32 bits first, the largest
    // qint64 would turn into -1 and be clamped to 0 instead of 600.
    EXPECT_EQ(EventRule::clampedDelay(std::numeric_limits<qint64>::min()), 0);
    EXPECT_EQ(EventRule::clampedDelay(std::numeric_limits<qint64>::max()), 600);
}

TEST(EventRule, DelayFromText)
{
    // Only the ASCII digits count; they are joined and then clamped. "1.5" becomes 15 and "-7"
    // becomes 7, since point and sign are skipped like letters. "0600" is 600 despite the leading
    // zero, and text without digits gives 0. Digits of other scripts are skipped as well, so the
    // full-width five adds nothing to the 5 after it.
    const std::pair<QString, int> cases[] = {
        {"45", 45},
        {"2 min", 2},
        {"1.5", 15},
        {"-7", 7},
        {"1234", 600},
        {"99999", 600},
        {"0600", 600},
        {"0599", 599},
        {"", 0},
        {"abc", 0},
        {QString::fromUtf8("\xD9\xA3"), 0}, // Arabic-Indic three
        {QString::fromUtf8("\xEF\xBC\x95"
                           "5"),
         5}, // full-width five, then 5
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(EventRule::delayFromText(text), expected) << text.toStdString();
    }
}

TEST(EventRule, ConfiguredAndWebhookPredicates)
{
    // A non-blank address decides alone: if it is unusable, the rule is not configured even with a
    // sound. The sound counts only when the address is absent or blank. hasWebhook() is true just
    // for the usable address.
    const struct {
        std::optional<QString> address;
        bool sound;
        bool hasWebhook;
        bool configured;
    } cases[] = {
        {std::nullopt, false, false, false},         {std::nullopt, true, false, true},
        {QString("   "), true, false, true}, // blank address: the sound decides
        {QString("   "), false, false, false},       {QString("https://h/x"), false, true, true},
        {QString("ftp://h/x"), true, false, false}, // an unusable address is never configured
        {QString("not a url"), false, false, false},
    };
    for (const auto& c : cases) {
        std::optional<EventRuleWebhook> webhook;
        if (c.address)
            webhook = EventRuleWebhook("POST", *c.address);
        const EventRule rule(ruleA, "person", webhook, {}, c.sound ? std::optional(soundX) : std::nullopt);
        EXPECT_EQ(rule.hasWebhook(), c.hasWebhook) << c.address.value_or("<none>").toStdString();
        EXPECT_EQ(rule.isConfigured(), c.configured) << c.address.value_or("<none>").toStdString();
    }
}

TEST(EventRule, JsonRoundTripNeverCarriesTheToken)
{
    const EventRule full(ruleA, "glassBreak", EventRuleWebhook("GET", " https://h/x "), "secret-token", soundX, 12);
    const QJsonObject written = full.toJson();
    // The token must never reach the stored JSON, so the text is searched for it in addition to
    // the exact comparison below.
    EXPECT_FALSE(compact(written).contains("secret-token"));
    EXPECT_EQ(compact(written),
              R"({"delaySeconds":12,"id":"11111111-1111-4111-8111-111111111111","kind":"glassBreak",)"
              R"("soundId":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","webhook":{"method":"GET","url":" https://h/x "}})");

    const auto read = EventRule::fromJson(written);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->bearerToken().isEmpty());
    // The token is cleared in the expected rule because it is the one field the JSON cannot bring
    // back. The address returns with its blanks intact.
    EventRule expected = full;
    expected.setBearerToken(QString());
    EXPECT_EQ(*read, expected);

    // Without webhook and sound only three keys are written.
    EXPECT_EQ(EventRule(ruleA, "person").toJson().keys(), QStringList({"delaySeconds", "id", "kind"}));
}

TEST(EventRule, LenientFieldsStrictKind)
{
    // Only the kind is required. The delay is a string, the webhook is no object and the sound id
    // cannot be parsed, so these fall back to 0 and to nothing, and the missing id is replaced by
    // a new one.
    const auto rule = EventRule::fromJson(
        json(R"({"kind":"person","delaySeconds":"5","webhook":"https://x","soundId":"not-a-uuid"})"));
    ASSERT_TRUE(rule);
    EXPECT_FALSE(rule->id().isNull());
    EXPECT_EQ(rule->delaySeconds(), 0);
    EXPECT_FALSE(rule->webhook());
    EXPECT_FALSE(rule->soundId());
    // Two decodes of a rule without id get different fresh ids.
    EXPECT_NE(EventRule::fromJson(json(R"({"kind":"person"})"))->id(),
              EventRule::fromJson(json(R"({"kind":"person"})"))->id());

    // Integers are clamped, while values that are no 64-bit integer count as 0. So 900 gives 600,
    // but 7.5 is not rounded to 7 and 1e300 gives 0 rather than the upper limit.
    const std::pair<const char*, int> delays[] = {
        {R"({"kind":"a","delaySeconds":900})", 600}, {R"({"kind":"a","delaySeconds":-3})", 0},
        {R"({"kind":"a","delaySeconds":null})", 0},  {R"({"kind":"a","delaySeconds":7.5})", 0},
        {R"({"kind":"a","delaySeconds":1e300})", 0}, {R"({"kind":"a","delaySeconds":42})", 42},
    };
    for (const auto& [text, expected] : delays) {
        EXPECT_EQ(EventRule::fromJson(json(text))->delaySeconds(), expected) << text;
    }

    // Lower-case id text reads; writing uses upper case.
    const auto lower = EventRule::fromJson(json(R"({"id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","kind":"x"})"));
    // Ids are compared as values, so the case of the text they were read from has no effect.
    EXPECT_EQ(lower->id(), soundX);

    // Without a string as kind the rule is refused, even if its id is valid.
    EXPECT_FALSE(EventRule::fromJson(json(R"({"id":"11111111-1111-4111-8111-111111111111"})")));
    EXPECT_FALSE(EventRule::fromJson(json(R"({"kind":null})")));
    EXPECT_FALSE(EventRule::fromJson(json(R"({"kind":3})")));
    EXPECT_FALSE(EventRule::fromJson(json(R"(["person"])")));
}

TEST(EventRuleList, SkipsBadElementsAndKeepsOrder)
{
    // Five of the seven elements are unusable: one has no kind and four are no objects. They are
    // left out one by one, unlike in EventHistory, where one bad record empties the list.
    const auto list = EventRuleList::fromJson(
        json(R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"person"},)"
             R"({"id":"33333333-3333-4333-8333-333333333333"},)"
             R"(42, null, "text", [1],)"
             R"({"id":"22222222-2222-4222-8222-222222222222","kind":"animal","delaySeconds":3}])"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rules.size(), 2);
    // The first element has no delaySeconds, which equals the default of a newly built rule.
    EXPECT_EQ(list->rules[0], EventRule(ruleA, "person"));
    EXPECT_EQ(list->rules[1], EventRule(ruleB, "animal", {}, {}, {}, 3));

    EXPECT_EQ(EventRuleList::fromJson(json("[]")), EventRuleList());
    // The root must be the array itself; an object around it or a null value is refused, not read
    // as an empty list.
    EXPECT_FALSE(EventRuleList::fromJson(json(R"({"rules":[]})")));
    EXPECT_FALSE(EventRuleList::fromJson(QJsonValue()));

    // Written as a bare array, in order, and read back equal.
    const EventRuleList two({EventRule(ruleB, "animal"), soundRule("person")});
    const QJsonArray written = two.toJson();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].toObject().value("kind").toString(), "animal");
    EXPECT_EQ(EventRuleList::fromJson(written), two);
}

TEST(EventRuleMatcher, KeepsRunnableRulesInOrder)
{
    // The expected results below refer to these rules by index, so a new rule belongs at the end.
    const QList<EventRule> rules = {
        webhookRule("person", "https://h/1", ruleA),
        soundRule("person", ruleB),
        webhookRule("animal", "https://h/2"),
        EventRule(ruleA, "person", EventRuleWebhook("POST", "ftp://bad"), {}, soundX), // bad address, playable sound
        EventRule(ruleB, "person"), // does nothing
    };
    // Counts the calls of the lookup, to show that it is not made for rules that cannot need it.
    int asked = 0;
    const auto exists = [&](const QUuid& id) {
        ++asked;
        return id == soundX;
    };

    const auto playing = EventRuleMatcher::matching(rules, {"person"}, true, exists);
    // Index 3 runs for its sound although its address is unusable, and isConfigured() is false for
    // such a rule. Matching therefore asks whether some action can run. Index 4 has none and drops
    // out.
    EXPECT_EQ(playing, (QList<EventRule>{rules[0], rules[1], rules[3]}));
    EXPECT_EQ(asked, 2); // only matching rules with a sound id

    asked = 0;
    const auto silent = EventRuleMatcher::matching(rules, {"person", "animal"}, false, exists);
    // With sounds switched off, only a usable address keeps a rule. Index 1 and 3 had nothing but
    // their sound, and the lookup is not called at all.
    EXPECT_EQ(silent, (QList<EventRule>{rules[0], rules[2]}));
    EXPECT_EQ(asked, 0);

    const auto deleted = EventRuleMatcher::matching(rules, {"person"}, true, [](const QUuid&) { return false; });
    // The sound no longer exists, so the rules that relied on it drop out while the webhook stays.
    EXPECT_EQ(deleted, (QList<EventRule>{rules[0]}));

    EXPECT_TRUE(EventRuleMatcher::matching(rules, {}, true, exists).isEmpty());
    // Kinds match exactly: a label or another case is no kind.
    EXPECT_TRUE(EventRuleMatcher::matching(rules, {"Person"}, true, exists).isEmpty());
}

TEST(EventRuleDebouncer, OneRunPerWindowPerEntryAndRule)
{
    EventRuleDebouncer debouncer;
    const Date t = Date::fromSecondsSinceReference(1000.0);
    // shouldRun() both asks and records: a true result stores the time for this pair of entry and
    // rule, so calling it twice gives different answers.
    EXPECT_TRUE(debouncer.shouldRun("E1", ruleA, t, EventRule::debounce));
    // The window includes its start but not its end: 29.9 s after the run is refused, 30 s is
    // allowed.
    EXPECT_FALSE(debouncer.shouldRun("E1", ruleA, t.addingSeconds(29.9), EventRule::debounce));
    EXPECT_TRUE(debouncer.shouldRun("E1", ruleB, t.addingSeconds(1), EventRule::debounce));
    EXPECT_TRUE(debouncer.shouldRun("E2", ruleA, t.addingSeconds(2), EventRule::debounce));
    // The window counts from the recorded run, not from refused attempts.
    EXPECT_TRUE(debouncer.shouldRun("E1", ruleA, t.addingSeconds(30), EventRule::debounce));
    // Counts from the run granted at t+30, so only 29.9 s have passed.
    EXPECT_FALSE(debouncer.shouldRun("E1", ruleA, t.addingSeconds(59.9), EventRule::debounce));

    // A recorded run in the future of `at` blocks as well.
    EventRuleDebouncer clockBack;
    EXPECT_TRUE(clockBack.shouldRun("E1", ruleA, t.addingSeconds(10), 30));
    // The distance counts in both directions: t is 10 s before the recorded run, which is less
    // than 30.
    EXPECT_FALSE(clockBack.shouldRun("E1", ruleA, t, 30));
}

TEST(EventRuleDebouncer, SuccessfulRunForgetsStaleTimes)
{
    const Date t = Date::fromSecondsSinceReference(5000.0);
    EventRuleDebouncer debouncer;
    // A run recorded 40 s ahead (the clock went back) would block E1 until t+70.
    ASSERT_TRUE(debouncer.shouldRun("E1", ruleA, t.addingSeconds(40), 30));
    // A refused call prunes nothing...
    ASSERT_TRUE(debouncer.shouldRun("E2", ruleA, t, 30));
    ASSERT_FALSE(debouncer.shouldRun("E2", ruleA, t.addingSeconds(5), 30));
    // ...but the successful one at t removed E1's time, 40 s away.
    EXPECT_TRUE(debouncer.shouldRun("E1", ruleA, t.addingSeconds(20), 30));

    // A time exactly one window away is stale too.
    EventRuleDebouncer edge;
    ASSERT_TRUE(edge.shouldRun("E1", ruleA, t.addingSeconds(60), 30));
    ASSERT_TRUE(edge.shouldRun("E2", ruleA, t.addingSeconds(30), 30));
    // The prune at t+30 met a time exactly 30 s ahead. Had t+60 survived, this call would be 29 s
    // away from it and refused.
    EXPECT_TRUE(edge.shouldRun("E1", ruleA, t.addingSeconds(31), 30));
    // While a time 29 s away survives a prune.
    EventRuleDebouncer near;
    ASSERT_TRUE(near.shouldRun("E1", ruleA, t.addingSeconds(29), 30));
    ASSERT_TRUE(near.shouldRun("E2", ruleA, t, 30));
    // The kept time t+29 is 28 s away, so the call is refused.
    EXPECT_FALSE(near.shouldRun("E1", ruleA, t.addingSeconds(1), 30));
}

TEST(EventRuleText, SummaryAndLogTitle)
{
    const QString name = "Hallo";
    // An empty address counts as none, and a delay of 0 adds no suffix. In the log title an empty
    // sound name still prints its quotation marks; only a missing name, together with no webhook,
    // gives "nichts".
    const struct {
        QString actual;
        QString expected;
    } cases[] = {
        {EventRuleText::actionSummary(QString("h/x"), name, 5),
         QString::fromUtf8("h/x + \u201EHallo\u201C \u00B7 nach 5 s")},
        {EventRuleText::actionSummary(std::nullopt, name, 0), QString::fromUtf8("\u201EHallo\u201C")},
        {EventRuleText::actionSummary(QString(""), std::nullopt, 0), "Keine Aktion"},
        {EventRuleText::actionSummary(std::nullopt, std::nullopt, 10),
         QString::fromUtf8("Keine Aktion \u00B7 nach 10 s")},
        {EventRuleText::actionSummary(QString("a"), std::nullopt, 600), QString::fromUtf8("a \u00B7 nach 600 s")},
        {EventRuleText::logTitle("Person", true, name, false),
         QString::fromUtf8("Person \u2192 Webhook + \u201EHallo\u201C")},
        {EventRuleText::logTitle("Tier", true, std::nullopt, true),
         QString::fromUtf8("Tier \u2192 Webhook (fehlgeschlagen)")},
        {EventRuleText::logTitle("Glasbruch", false, std::nullopt, false),
         QString::fromUtf8("Glasbruch \u2192 nichts")},
        {EventRuleText::logTitle("x", false, QString(""), true),
         QString::fromUtf8("x \u2192 \u201E\u201C (fehlgeschlagen)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}
