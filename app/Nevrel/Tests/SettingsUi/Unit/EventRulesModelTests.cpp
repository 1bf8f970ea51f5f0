/*
 * Checks two models without a widget: the static functions of EventRulesModel, which offer kinds,
 * sum up a rule and edit the rule list of a camera entry, and EventRuleEditorModel, which holds
 * one rule while a person changes it. The editor tests build a stored rule with rule(), hand it to
 * editor(), set fields such as address, delayText or draft, and then read what result(), canSave()
 * and warning() make of them. The tests share just one constant announcement.
 */
#include "CamerasTabHarness.h"

#include "Views/Settings/Controllers/EventRuleEditorModel.h"
#include "Views/Settings/Controllers/EventRulesModel.h"

#include "AppCore/UuidText.h"

#include <gtest/gtest.h>

namespace {

// The one announcement the editors and summaries here know. Its id is random on each run, and a
// sound with another id counts as deleted.
const Announcement gong(UuidText::random(), QStringLiteral("Gong"), Announcement::Kind::file);

// Each call draws a new id, so two rules built here are different entries to save(), which
// replaces by id. The bearer token stays empty, and a delay of 0 adds nothing to a summary.
EventRule rule(const QString& kind, std::optional<EventRuleWebhook> webhook = std::nullopt,
               std::optional<QUuid> sound = std::nullopt, int delay = 0)
{
    return EventRule(UuidText::random(), kind, std::move(webhook), QString(), sound, delay);
}

// The defaults describe a stored rule on a camera that offers ring and person. With
// knownWithoutSpeaker set, the editor leaves the sound out of its result.
EventRuleEditorModel editor(const EventRule& stored, bool isNew = false, bool knownWithoutSpeaker = false,
                            QList<TriggerKind> kinds = {TriggerKind::ring, TriggerKind::person})
{
    return EventRuleEditorModel({stored, isNew, std::move(kinds), {gong}, true, knownWithoutSpeaker});
}

} // namespace

TEST(EventRules, KindsOfferedAndTheKindOfANewRule)
{
    const QList<TriggerKind> fixed{TriggerKind::ring,   TriggerKind::person,  TriggerKind::vehicle,
                                   TriggerKind::animal, TriggerKind::package, TriggerKind::motion};
    EXPECT_EQ(EventRulesModel::kinds(std::nullopt), fixed);
    EXPECT_EQ(EventRulesModel::newRule(fixed).kind(), QStringLiteral("ring"));

    // The camera names motion before speak, yet kinds() returns speak first: the order is that of
    // the model, not of the camera. newRule() takes the first entry, so the new rule starts as
    // speak.
    const auto speaking =
        testCamera(QStringLiteral("c"), QStringLiteral("C"), {TriggerKind::motion, TriggerKind::speak});
    const auto offered = EventRulesModel::kinds(speaking);
    EXPECT_EQ(offered, (QList<TriggerKind>{TriggerKind::speak, TriggerKind::motion}));
    EXPECT_EQ(EventRulesModel::newRule(offered).kind(), QStringLiteral("speak"));

    // A camera without triggers gets an empty list, not the fixed one. newRule() then falls back
    // to ring.
    const auto none = testCamera(QStringLiteral("c"), QStringLiteral("C"), {});
    EXPECT_TRUE(EventRulesModel::kinds(none).isEmpty());
    const EventRule fresh = EventRulesModel::newRule({});
    EXPECT_EQ(fresh.kind(), QStringLiteral("ring"));
    EXPECT_FALSE(fresh.webhook() || fresh.soundId());
    EXPECT_EQ(fresh.delaySeconds(), 0);
    EXPECT_EQ(editor(fresh, true, false, {}).kindOptions(),
              (QList<EventRuleEditorModel::KindOption>{{QStringLiteral("ring"), QStringLiteral("Klingel")}}));
}

TEST(EventRules, Summaries)
{
    const QUuid gone = UuidText::random();
    const EventRuleWebhook hook(QStringLiteral("POST"), QStringLiteral(" HTTPS://hooks.local/tor "));
    struct Case {
        EventRule rule;
        QString summary;
    };
    // A summary joins webhook and sound with a plus sign and then adds a delay above 0. The delay
    // is shown even when there is no action, as with 30 s.
    const QList<Case> cases{
        {rule(QStringLiteral("ring"), hook), QStringLiteral("hooks.local/tor")},
        {rule(QStringLiteral("ring"), std::nullopt, gong.id), QStringLiteral("„Gong“")},
        {rule(QStringLiteral("ring"), hook, gong.id, 5), QStringLiteral("hooks.local/tor + „Gong“ · nach 5 s")},
        {rule(QStringLiteral("ring")), QStringLiteral("Keine Aktion")},
        {rule(QStringLiteral("ring"), std::nullopt, std::nullopt, 30), QStringLiteral("Keine Aktion · nach 30 s")},
        {rule(QStringLiteral("ring"), std::nullopt, gone), QStringLiteral("„Gelöschte Ansage“")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventRulesModel::summary(c.rule, {gong}), c.summary);
    }
    EXPECT_EQ(EventRulesModel::kindLabel(QStringLiteral("glassBreak")), QStringLiteral("Glasbruch"));
    EXPECT_EQ(EventRulesModel::kindLabel(QStringLiteral("Doorbell")), QStringLiteral("Doorbell"));
}

TEST(EventRules, SaveReplacesInPlaceAndStopsAtTen)
{
    WebhookMapping entry;
    QList<EventRule> made;
    for (int i = 0; i < EventRule::maxPerCamera; ++i) {
        EXPECT_FALSE(EventRulesModel::isFull(entry));
        made.append(rule(QStringLiteral("person")));
        EXPECT_TRUE(EventRulesModel::save(entry, made.last()));
    }
    EXPECT_TRUE(EventRulesModel::isFull(entry));
    EXPECT_EQ(EventRulesModel::limitText(), QStringLiteral("Höchstens 10 Regeln."));
    EXPECT_FALSE(EventRulesModel::save(entry, rule(QStringLiteral("ring"))));
    // The copy keeps its id, so save() replaces the entry at index 4 even though the list is full;
    // a rule with a new id was refused just before.
    EventRule edited = made[4];
    edited.setKind(QStringLiteral("ring"));
    EXPECT_TRUE(EventRulesModel::save(entry, edited));
    ASSERT_EQ(entry.eventRules.size(), 10);
    EXPECT_EQ(entry.eventRules[4].kind(), QStringLiteral("ring"));
    EventRulesModel::remove(entry, made[0].id());
    EXPECT_EQ(entry.eventRules.size(), 9);
    EXPECT_EQ(entry.eventRules[3].id(), edited.id());
    EXPECT_FALSE(EventRulesModel::isFull(entry));
}

TEST(EventRuleEditor, DelayTexts)
{
    struct Case {
        QString text;
        int seconds;
    };
    // The results fit keeping the digits alone and capping the number at 600: "1,5" gives 15, "-5"
    // gives 5, "0005" gives 5, and text without a digit gives 0.
    for (const Case& c :
         {Case{QString(), 0}, Case{QStringLiteral("abc"), 0}, Case{QStringLiteral("12 s"), 12},
          Case{QStringLiteral("0005"), 5}, Case{QStringLiteral("-5"), 5}, Case{QStringLiteral("1,5"), 15},
          Case{QStringLiteral("700"), 600}, Case{QStringLiteral("99999"), 600}}) {
        EventRuleEditorModel model = editor(rule(QStringLiteral("ring"), std::nullopt, gong.id));
        model.delayText = c.text;
        EXPECT_EQ(model.result().delaySeconds(), c.seconds) << c.text.toStdString();
        EXPECT_TRUE(model.canSave()) << "a delay text never blocks saving";
    }
    EXPECT_EQ(editor(rule(QStringLiteral("ring"))).delayText, QString());
    EXPECT_EQ(editor(rule(QStringLiteral("ring"), std::nullopt, std::nullopt, 45)).delayText, QStringLiteral("45"));
}

TEST(EventRuleEditor, OpensFromTheStoredRule)
{
    const EventRuleWebhook get(QStringLiteral("GET"), QStringLiteral("https://a.local"));
    // The case of the stored method counts: "GET" opens as get, while "get" falls to post, as does
    // a rule without a webhook.
    const EventRuleWebhook lower(QStringLiteral("get"), QStringLiteral("https://a.local"));
    EXPECT_EQ(editor(rule(QStringLiteral("ring"), get)).method, CameraAction::Method::get);
    EXPECT_EQ(editor(rule(QStringLiteral("ring"), lower)).method, CameraAction::Method::post);
    EXPECT_EQ(editor(rule(QStringLiteral("ring"))).method, CameraAction::Method::post);
    EXPECT_EQ(editor(rule(QStringLiteral("ring"), get)).address, QStringLiteral("https://a.local"));

    EXPECT_EQ(editor(rule(QStringLiteral("ring")), true).title(), QStringLiteral("Neue Regel"));
    // A kind the camera no longer offers stays choosable, last.
    EventRuleEditorModel old = editor(rule(QStringLiteral("glassBreak"), get));
    EXPECT_EQ(old.title(), QStringLiteral("Regel „Glasbruch“"));
    EXPECT_EQ(old.kindOptions().last(),
              (EventRuleEditorModel::KindOption{QStringLiteral("glassBreak"), QStringLiteral("Glasbruch")}));
    old.draft.setKind(QStringLiteral("person"));
    EXPECT_EQ(old.title(), QStringLiteral("Regel „Person“"));
}

TEST(EventRuleEditor, ResultEnabledStatesAndWarnings)
{
    struct Case {
        const char* name;
        QString address;
        std::optional<QUuid> sound;
        bool withoutSpeaker;
        bool canSave, canTest;
        std::optional<QString> warning;
        QString placeholder;
    };
    const QString invalid = WebhookEditorRules::invalidAddress;
    const QString plain = QStringLiteral("https://…");
    const QString optional = QStringLiteral("https://… (optional)");
    // Saving needs a valid address or a usable sound, and a filled-in address that is not valid
    // blocks it even beside a sound. Testing needs a valid address. The placeholder calls the
    // address optional just when a sound is left to play.
    const QList<Case> cases{
        {"new and empty", {}, {}, false, false, false, {}, plain},
        {"sound only", {}, gong.id, false, true, false, {}, optional},
        {"capital scheme", QStringLiteral("HTTPS://a.local"), {}, false, true, true, {}, plain},
        {"ftp with sound", QStringLiteral("ftp://a.local"), gong.id, false, false, false, invalid, optional},
        {"no host", QStringLiteral("http://"), {}, false, false, false, invalid, plain},
        {"sound dropped without speaker", {}, gong.id, true, false, false, {}, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRuleEditorModel model =
            editor(rule(QStringLiteral("ring"), std::nullopt, c.sound), true, c.withoutSpeaker);
        model.address = c.address;
        EXPECT_EQ(model.canSave(), c.canSave);
        EXPECT_EQ(model.canTest(), c.canTest);
        EXPECT_EQ(model.warning(), c.warning);
        EXPECT_EQ(model.addressPlaceholder(), c.placeholder);
    }

    // Address and token carry spaces and a line break, so this shows that result() trims both and
    // that startTest() sends the same cleaned values.
    EventRuleEditorModel model = editor(rule(QStringLiteral("ring"), std::nullopt, gong.id), false, true);
    model.address = QStringLiteral("  http://hooks.local/a \n");
    model.method = CameraAction::Method::get;
    model.draft.setBearerToken(QStringLiteral("  geheim "));
    const EventRule stored = model.result();
    ASSERT_TRUE(stored.webhook());
    EXPECT_EQ(stored.webhook()->url(), QStringLiteral("http://hooks.local/a"));
    EXPECT_EQ(stored.webhook()->method(), QStringLiteral("GET"));
    EXPECT_EQ(stored.bearerToken(), QStringLiteral("geheim"));
    EXPECT_FALSE(stored.soundId()) << "a camera without speaker never gets a sound";
    EXPECT_EQ(model.warning(), WebhookEditorRules::plainHttpToken);
    const CameraAction request = model.startTest();
    EXPECT_EQ(request.url, QStringLiteral("http://hooks.local/a"));
    EXPECT_EQ(request.method, CameraAction::Method::get);
    EXPECT_EQ(request.bearerToken, QStringLiteral("geheim"));
    // After startTest() a further test is not offered, although the address is still valid, so
    // requests do not pile up.
    EXPECT_FALSE(model.canTest());

    // Clearing the address drops the webhook; the rule then needs a sound.
    EventRuleEditorModel cleared =
        editor(rule(QStringLiteral("ring"), EventRuleWebhook(QStringLiteral("POST"), QStringLiteral("https://a"))));
    cleared.address.clear();
    EXPECT_FALSE(cleared.result().webhook());
    EXPECT_FALSE(cleared.canSave());

    // With its sound this new rule could be saved; the full entry alone blocks it.
    EventRuleEditorModel full = editor(rule(QStringLiteral("ring"), std::nullopt, gong.id), true);
    full.setEntryFull(true);
    EXPECT_FALSE(full.canSave());
    EXPECT_EQ(full.limitText(), EventRulesModel::limitText());
}
