#pragma once

#include <QString>
#include <QUuid>

// The last message for a popup. Every notice has a fresh id, so two
// notices with the same text still differ.
struct TalkbackNotice {
    QUuid id;
    QUuid entryId;
    QString text;

    bool operator==(const TalkbackNotice&) const = default;
};
