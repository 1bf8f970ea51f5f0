#pragma once

// What must hold for any input the console sends, whatever its bytes. The
// fuzz targets abort when a check fails; the regression test runs the kept
// inputs through the same checks in the normal build.
#include "DurududOzo/EventMessage.h"
#include "DurududOzo/EventTracker.h"
#include "DurududOzo/TalkbackSession.h"

#include <QByteArrayView>
#include <QString>

namespace ConsoleInputChecks {

inline Date fixedNow()
{
    return Date::fromSecondsSinceReference(700000000.0);
}

// The input as one event-stream message, then split at newlines into a
// sequence of messages for a small tracker, so adds, updates and evictions
// of the same events meet.
inline bool eventStream(QByteArrayView input)
{
    const auto frame = EventMessage::frame(input, fixedNow);
    const auto trigger = EventMessage::parse(input, fixedNow);
    if (trigger && (!frame || !std::holds_alternative<EventMessage::Add>(*frame) || trigger->kinds.isEmpty())) {
        return false;
    }

    EventTracker tracker(3, fixedNow);
    for (QByteArrayView rest = input; !rest.isEmpty();) {
        const qsizetype newline = rest.indexOf('\n');
        const QByteArrayView message = newline < 0 ? rest : rest.first(newline);
        rest = newline < 0 ? QByteArrayView() : rest.sliced(newline + 1);

        const auto report = tracker.ingest(message);
        if (tracker.count() > tracker.capacity()
            || static_cast<qsizetype>(tracker.order().size()) != tracker.entries().size()) {
            return false;
        }
        if (!report) {
            continue;
        }
        const auto entry = tracker.entries().constFind(report->trigger.eventId);
        if (report->trigger.kinds.isEmpty() || report->trigger.kinds.intersects(report->previousKinds)
            || entry == tracker.entries().constEnd()
            || entry->kinds != (report->trigger.kinds | report->previousKinds)
            || entry->cameraId != report->trigger.cameraId) {
            return false;
        }
    }
    return true;
}

inline bool talkbackResult(const ProtectResult<TalkbackSession>& result, const QString& body)
{
    if (!result.ok()) {
        return result.error() == ProtectError::decoding();
    }
    const TalkbackSession& session = result.value();
    if (session.port() < 1 || session.host().isEmpty() || !body.startsWith(session.raw())) {
        return false;
    }
    for (QChar c : session.host()) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'-' || c == u':';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The input as a talkback-session reply, and as an endpoint URL.
inline bool talkbackSession(QByteArrayView input)
{
    const QString text = QString::fromUtf8(input);
    return talkbackResult(TalkbackSession::parse(input), text)
        && talkbackResult(TalkbackSession::make(text, QStringLiteral("opus"), 48000, 16, {}), text);
}

} // namespace ConsoleInputChecks
