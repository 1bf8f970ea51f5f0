/*
 * Provides the process-wide AnnouncementPlayback, which can talk to no mapping, knows no
 * announcement names and answers automatic playback with notSetUp. Only its log lines have an
 * effect.
 */
#include "Services/AnnouncementPlayback.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcTalkback, "nevrel.talkback")

class SilentPlayback : public AnnouncementPlayback {
public:
    bool canTalk(const WebhookMapping&) const override { return false; }
    std::optional<QString> announcementName(const QUuid&) const override { return std::nullopt; }
    PlayStart playAutomatically(const QUuid&, const QUuid&) override { return PlayStart::notSetUp; }
    void writeTalkbackLog(const QString& line) override { qCInfo(lcTalkback).noquote() << line; }
};
} // namespace

AnnouncementPlayback& AnnouncementPlayback::shared()
{
    // Created on first use and not deleted, so it stays usable while static objects are destroyed
    // at exit.
    static SilentPlayback* playback = new SilentPlayback();
    return *playback;
}
