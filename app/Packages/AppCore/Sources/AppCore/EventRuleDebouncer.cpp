/*
 * Keeps one hash of accepted run times under a key made of entry and rule; a refused call changes
 * nothing, so the window counts from the last accepted run.
 */
#include "AppCore/EventRuleDebouncer.h"

#include "AppCore/UuidText.h"

#include <cmath>

bool EventRuleDebouncer::shouldRun(const QString& entry, const QUuid& rule, Date at, double window)
{
    const QString key = entry + u'|' + UuidText::format(rule);
    const auto last = m_lastRun.constFind(key);
    if (last != m_lastRun.constEnd() && std::fabs(last.value().secondsSince(at)) < window) {
        return false;
    }
    m_lastRun.removeIf(
        [&](const QHash<QString, Date>::iterator& it) { return std::fabs(it.value().secondsSince(at)) >= window; });
    m_lastRun.insert(key, at);
    return true;
}
