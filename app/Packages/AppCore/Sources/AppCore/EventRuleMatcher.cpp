/*
 * Filters rules by event kind, then by whether at least one action can run.
 */
#include "AppCore/EventRuleMatcher.h"

QList<EventRule> EventRuleMatcher::matching(const QList<EventRule>& rules, const QSet<QString>& kinds,
                                            bool canPlaySound, const std::function<bool(const QUuid&)>& soundExists)
{
    QList<EventRule> runnable;
    for (const EventRule& rule : rules) {
        if (!kinds.contains(rule.kind())) {
            continue;
        }
        // Order matters: the sound id and the callback are both tested before the callback is
        // called with the dereferenced id.
        const bool playable = canPlaySound && rule.soundId() && soundExists && soundExists(*rule.soundId());
        if (rule.hasWebhook() || playable) {
            runnable.append(rule);
        }
    }
    return runnable;
}
