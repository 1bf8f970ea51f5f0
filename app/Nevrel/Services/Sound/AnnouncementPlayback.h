#pragma once

#include "Services/Sound/PlayStart.h"

#include <QString>
#include <QUuid>

#include <optional>

struct WebhookMapping;

// What the event services need of the sound side: whether a camera entry
// can play sound, which announcements the sound library holds, playing one
// automatically through a camera, and the talkback log. Main thread only.
class AnnouncementPlayback {
public:
    virtual ~AnnouncementPlayback() = default;

    // The console is configured, the entry has a console camera and that
    // camera has a speaker.
    virtual bool canTalk(const WebhookMapping& mapping) const = 0;
    // The name of the sound library's announcement with that id; nothing
    // when the library has none.
    virtual std::optional<QString> announcementName(const QUuid& announcementId) const = 0;
    // Starts the announcement through the entry's camera unless any talk or
    // announcement is running.
    virtual PlayStart playAutomatically(const QUuid& announcementId, const QUuid& entryId) = 0;
    // One line of the talkback log (also written to the system log).
    virtual void writeTalkbackLog(const QString& line) = 0;
};
