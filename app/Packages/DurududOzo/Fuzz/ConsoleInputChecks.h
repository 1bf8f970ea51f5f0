#pragma once

// What must hold for any input the console sends, whatever its bytes. The
// fuzz targets abort when a check fails; the regression test runs the kept
// inputs through the same checks in the normal build.
#include "AppCore/JsonRead.h"
#include "DurududOzo/DiscoveryPacket.h"
#include "DurududOzo/EventMessage.h"
#include "DurududOzo/EventTracker.h"
#include "DurududOzo/ProtectCamera.h"
#include "DurududOzo/ProtectMetaInfo.h"
#include "DurududOzo/RTSPSStreams.h"
#include "DurududOzo/StreamURL.h"
#include "DurududOzo/TalkbackSession.h"

#include <QJsonArray>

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
        if (tracker.count() > tracker.capacity() ||
            static_cast<qsizetype>(tracker.order().size()) != tracker.entries().size()) {
            return false;
        }
        if (!report) {
            continue;
        }
        const auto entry = tracker.entries().constFind(report->trigger.eventId);
        if (report->trigger.kinds.isEmpty() || report->trigger.kinds.intersects(report->previousKinds) ||
            entry == tracker.entries().constEnd() || entry->kinds != (report->trigger.kinds | report->previousKinds) ||
            entry->cameraId != report->trigger.cameraId) {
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
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'.' || c == u'-' || c == u':';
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
    return talkbackResult(TalkbackSession::parse(input), text) &&
           talkbackResult(TalkbackSession::make(text, QStringLiteral("opus"), 48000, 16, {}), text);
}

// The input as a discovery reply from 192.0.2.7: a console it describes
// carries that address and a name to show.
inline bool discoveryPacket(QByteArrayView input)
{
    const QString source = QStringLiteral("192.0.2.7");
    const auto console = DiscoveryPacket::parse(input, source);
    if (!console) {
        return true;
    }
    (void)console->displayName();
    return console->ip == source;
}

// The input as the camera list, and as one camera: never more cameras than
// the list has elements.
inline bool cameraList(QByteArrayView input)
{
    const auto json = JsonRead::parse(input);
    if (!json) {
        return true;
    }
    (void)ProtectCamera::fromJson(*json);
    const auto cameras = ProtectCamera::listFromJson(*json);
    return !cameras || (json->isArray() && cameras->size() <= json->toArray().size());
}

inline bool metaInfo(QByteArrayView input)
{
    const auto json = JsonRead::parse(input);
    if (json) {
        (void)ProtectMetaInfo::fromJson(*json);
    }
    return true;
}

// The input as a stream-link reply, each link through the normaliser, and
// the input itself as a link: a link asked for by quality is one of the
// reply's.
inline bool streamLinks(QByteArrayView input)
{
    (void)StreamURL::normalizedRTSP(QString::fromUtf8(input));
    const auto json = JsonRead::parse(input);
    if (!json) {
        return true;
    }
    const auto streams = RTSPSStreams::fromJson(*json);
    if (!streams) {
        return true;
    }
    for (const QString& link : streams->urls) {
        (void)StreamURL::normalizedRTSP(link);
    }
    const auto chosen = streams->url({QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")});
    return !chosen || streams->urls.values().contains(*chosen);
}

} // namespace ConsoleInputChecks
