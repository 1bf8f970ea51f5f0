#pragma once

#include <QUuid>

#include <optional>

// What the talkback service is doing for which popup: talking or playing
// one announcement (its id), while it is being set up or live.
struct TalkbackActivity {
    enum class Phase {
        preparing,
        live,
    };

    QUuid entryId;
    // Empty for a talk; the announcement's id otherwise.
    std::optional<QUuid> announcementId;
    Phase phase = Phase::preparing;

    bool isTalk() const { return !announcementId.has_value(); }

    bool operator==(const TalkbackActivity&) const = default;
};
