#pragma once

#include "AppCore/EventRule.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

// Picks the rules of one camera entry that can run for one console event.
class EventRuleMatcher {
public:
    // Keeps, in order, the rules whose kind is among `kinds` and that either
    // have a usable webhook or a playable sound (the camera can play sound
    // now and the announcement still exists). `soundExists` is asked only
    // for matching rules with a sound id, and only when `canPlaySound`.
    static QList<EventRule> matching(const QList<EventRule>& rules, const QSet<QString>& kinds, bool canPlaySound,
                                     const std::function<bool(const QUuid&)>& soundExists);
};
