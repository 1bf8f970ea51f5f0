/*
 * Turns the text and choices typed in the rule editor into a storable rule. The fields stay raw
 * while the person types; result() derives the cleaned rule from them on demand. The placeholder,
 * the warning and the save and test checks work from that derived rule, so they agree with what
 * gets stored or sent.
 */
#include "Views/Settings/Controllers/EventRuleEditorModel.h"

#include "Services/Events/EventRuleService.h"
#include "Views/Settings/Controllers/EventRulesModel.h"

#include "AppCore/DisplayText.h"

#include <algorithm>

// Anything but a stored GET, including a rule without a webhook, starts as POST. A delay below 1
// shows as empty text: 0 gives an empty field, 5 gives "5".
EventRuleEditorModel::EventRuleEditorModel(Setup setup)
    : WebhookEditorModel(setup.isNew, EventRulesModel::limitText())
    , draft(setup.rule)
    , address(setup.rule.webhook() ? setup.rule.webhook()->url() : QString())
    , method(setup.rule.webhook() && setup.rule.webhook()->method() == u"GET" ? CameraAction::Method::get
                                                                              : CameraAction::Method::post)
    , delayText(setup.rule.delaySeconds() >= 1 ? QString::number(setup.rule.delaySeconds()) : QString())
    , m_kinds(std::move(setup.kinds))
    , m_sounds(std::move(setup.sounds))
    , m_canPlaySound(setup.canPlaySound)
    , m_knownWithoutSpeaker(setup.knownWithoutSpeaker)
{
}

QString EventRuleEditorModel::title() const
{
    return isNew() ? QStringLiteral("Neue Regel")
                   : QStringLiteral("Regel ") + DisplayText::quoted(EventRulesModel::kindLabel(draft.kind()));
}

QList<EventRuleEditorModel::KindOption> EventRuleEditorModel::kindOptions() const
{
    QList<KindOption> options;
    for (TriggerKind kind : m_kinds) {
        options.append({TriggerKinds::rawValue(kind), TriggerKinds::label(kind)});
    }
    // A stored kind that is not offered would otherwise have no option to select, so it is added
    // under its raw value.
    if (std::none_of(options.begin(), options.end(), [&](const KindOption& o) { return o.value == draft.kind(); })) {
        options.append({draft.kind(), EventRulesModel::kindLabel(draft.kind())});
    }
    return options;
}

QList<WebhookEditorRules::SoundOption> EventRuleEditorModel::soundOptions() const
{
    return WebhookEditorRules::soundOptions(draft.soundId(), m_sounds);
}

EventRule EventRuleEditorModel::result() const
{
    EventRule rule = draft;
    // The draft keeps its sound, so the sound is back in the result if this flag is cleared later.
    if (m_knownWithoutSpeaker) {
        rule.setSoundId(std::nullopt);
    }
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        // The chosen method stays in its own field, so clearing the address does not lose it.
        rule.setWebhook(std::nullopt);
    } else {
        rule.setWebhook(EventRuleWebhook(CameraAction::Methods::rawValue(method), trimmed));
    }
    rule.setDelaySeconds(EventRule::delayFromText(delayText));
    rule.setBearerToken(draft.bearerToken().trimmed());
    return rule;
}

QString EventRuleEditorModel::addressPlaceholder() const
{
    return WebhookEditorRules::addressPlaceholder(result().soundId().has_value());
}

std::optional<QString> EventRuleEditorModel::warning() const
{
    const EventRule rule = result();
    return WebhookEditorRules::addressWarning(address, rule.hasWebhook(), rule.bearerToken());
}

bool EventRuleEditorModel::canSave() const
{
    return result().isConfigured() && !limitText();
}

bool EventRuleEditorModel::canTest() const
{
    return result().hasWebhook() && !test().isRunning();
}

CameraAction EventRuleEditorModel::startTest()
{
    beginTest();
    return EventRuleService::request(result());
}
