#pragma once

#include "Media/Audio/TalkbackCodec.h"
#include "Media/Audio/TalkbackResult.h"

#include <QString>

class TalkbackSession;

// Where talkback audio goes. A plain value: after `make` has validated the
// console's session, a caller may build a copy with another host and port
// (a loopback forward of the tunnel) through the plain constructor, which
// checks nothing.
struct TalkbackTarget {
    // Host name or address; an IPv6 literal may keep its square brackets.
    QString host;
    quint16 port = 0;
    TalkbackCodec codec = TalkbackCodec::opus;
    int sampleRate = 48000;

    // Validates the console's talkback session: a non-empty host (trimmed),
    // a port other than 0, a codec name that names AAC or Opus, and a rate
    // the codec permits (0 or less: the codec's default).
    static TalkbackResult<TalkbackTarget> make(const QString& host, quint16 port, const QString& codecName,
                                               qint64 sampleRate);
    // `make` with the session's host, port, codec name and rate.
    static TalkbackResult<TalkbackTarget> make(const TalkbackSession& session);

    bool operator==(const TalkbackTarget&) const = default;
};
