#pragma once

#include "AppCore/Date.h"

#include <QHash>
#include <QString>
#include <QUuid>

// Lets each rule of each camera entry run at most once per window. The
// caller passes the current time; nothing here reads a clock.
class EventRuleDebouncer {
public:
    EventRuleDebouncer() = default;

    // False while the rule ran under this entry less than `window` seconds
    // away from `at` (in either direction). Otherwise forgets every run that
    // lies a window or more away, records this one and returns true.
    bool shouldRun(const QString& entry, const QUuid& rule, Date at, double window);

private:
    QHash<QString, Date> m_lastRun;
};
