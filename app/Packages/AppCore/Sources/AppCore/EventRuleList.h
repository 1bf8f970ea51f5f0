#pragma once

#include "AppCore/EventRule.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

#include <optional>

// A camera entry's rules in the user's order, as stored: a bare JSON array
// from which every element that is not a rule is dropped on reading.
class EventRuleList {
public:
    EventRuleList() = default;
    explicit EventRuleList(QList<EventRule> rules)
        : rules(std::move(rules))
    {
    }

    QList<EventRule> rules;

    // Nothing when the value is not an array; bad elements are skipped and
    // the remaining rules keep their order.
    static std::optional<EventRuleList> fromJson(const QJsonValue& value);
    QJsonArray toJson() const;

    bool operator==(const EventRuleList&) const = default;
};
