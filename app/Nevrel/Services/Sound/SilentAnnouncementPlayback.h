#pragma once

#include "Services/Sound/AnnouncementPlayback.h"

// The sound side until the talkback service takes its place: no camera can
// play sound, so rules with only a sound never run and rules with a webhook
// send it without a sound. Talkback log lines go to the system log.
class SilentAnnouncementPlayback : public AnnouncementPlayback {
public:
    bool canTalk(const WebhookMapping& mapping) const override;
    std::optional<QString> announcementName(const QUuid& announcementId) const override;
    PlayStart playAutomatically(const QUuid& announcementId, const QUuid& entryId) override;
    void writeTalkbackLog(const QString& line) override;
};
