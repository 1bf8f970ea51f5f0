/*
 * Decides which event kinds a camera's rules can use, how a rule reads in the list, and how the
 * entry's rule list changes. The functions hold no state: newRule() takes a list such as kinds()
 * returns, while save() and remove() edit the entry passed in and leave persisting it to the
 * caller.
 */
#include "Views/Settings/Controllers/EventRulesModel.h"

#include "Views/Settings/Controllers/WebhookEditorRules.h"

#include "AppCore/DisplayText.h"
#include "AppCore/EventRuleText.h"
#include "AppCore/UuidText.h"

QString EventRulesModel::limitText()
{
    return QStringLiteral("Höchstens %1 Regeln.").arg(EventRule::maxPerCamera);
}

QList<TriggerKind> EventRulesModel::kinds(const std::optional<ProtectCamera>& camera)
{
    // No camera and a camera with nothing enabled differ: the first yields six kinds, the second
    // an empty list, for which newRule() falls back to ring.
    if (!camera) {
        return {TriggerKind::ring,   TriggerKind::person,  TriggerKind::vehicle,
                TriggerKind::animal, TriggerKind::package, TriggerKind::motion};
    }
    QList<TriggerKind> offered;
    for (TriggerKind kind : TriggerKinds::displayOrder()) {
        if (camera->enabledTriggers.contains(kind)) {
            offered.append(kind);
        }
    }
    return offered;
}

QString EventRulesModel::kindLabel(const QString& rawKind)
{
    const auto kind = TriggerKinds::fromRawValue(rawKind);
    return kind ? TriggerKinds::label(*kind) : rawKind;
}

QString EventRulesModel::summary(const EventRule& rule, const QList<Announcement>& sounds)
{
    std::optional<QString> address;
    if (rule.webhook()) {
        address = DisplayText::actionAddress(rule.webhook()->url());
    }
    return EventRuleText::actionSummary(address, WebhookEditorRules::soundName(rule.soundId(), sounds),
                                        rule.delaySeconds());
}

EventRule EventRulesModel::newRule(const QList<TriggerKind>& kinds)
{
    const QString kind =
        kinds.isEmpty() ? TriggerKinds::rawValue(TriggerKind::ring) : TriggerKinds::rawValue(kinds.first());
    return EventRule(UuidText::random(), kind);
}

// The id search comes before the limit check: with 10 of 10 rules stored, an edit still succeeds
// while an eleventh id is refused.
bool EventRulesModel::save(WebhookMapping& entry, const EventRule& rule)
{
    for (EventRule& stored : entry.eventRules) {
        if (stored.id() == rule.id()) {
            stored = rule;
            return true;
        }
    }
    if (isFull(entry)) {
        return false;
    }
    entry.eventRules.append(rule);
    return true;
}

void EventRulesModel::remove(WebhookMapping& entry, const QUuid& id)
{
    entry.eventRules.removeIf([&](const EventRule& rule) { return rule.id() == id; });
}
