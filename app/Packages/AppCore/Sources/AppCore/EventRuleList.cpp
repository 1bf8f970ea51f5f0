/*
 * Converts between a JSON array and a list of rules, leaving each element to EventRule. An empty
 * array gives an empty list, not nullopt, so callers can tell "no rules" from a malformed value.
 */
#include "AppCore/EventRuleList.h"

std::optional<EventRuleList> EventRuleList::fromJson(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    EventRuleList list;
    for (const QJsonValue& element : value.toArray()) {
        if (auto rule = EventRule::fromJson(element)) {
            list.rules.append(std::move(*rule));
        }
    }
    return list;
}

QJsonArray EventRuleList::toJson() const
{
    QJsonArray array;
    for (const EventRule& rule : rules) {
        array.append(rule.toJson());
    }
    return array;
}
