#pragma once

#include <QString>

// What a talkback stream reports: ready once, then at most one of failed
// (with the text shown to the user) and finished (with the number of
// datagrams sent).
struct TalkbackStreamEvent {
    enum class Kind {
        ready,
        failed,
        finished,
    };

    static TalkbackStreamEvent ready() { return {Kind::ready, {}, 0}; }
    static TalkbackStreamEvent failed(QString message) { return {Kind::failed, std::move(message), 0}; }
    static TalkbackStreamEvent finished(qint64 packets) { return {Kind::finished, {}, packets}; }

    Kind kind = Kind::ready;
    QString message;
    qint64 packets = 0;

    bool operator==(const TalkbackStreamEvent&) const = default;
};
