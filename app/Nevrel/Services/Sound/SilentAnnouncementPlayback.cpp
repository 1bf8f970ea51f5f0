#include "Services/Sound/SilentAnnouncementPlayback.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcTalkback, "nevrel.talkback")
}

bool SilentAnnouncementPlayback::canTalk(const WebhookMapping&) const
{
    return false;
}

std::optional<QString> SilentAnnouncementPlayback::announcementName(const QUuid&) const
{
    return std::nullopt;
}

PlayStart SilentAnnouncementPlayback::playAutomatically(const QUuid&, const QUuid&)
{
    return PlayStart::notSetUp;
}

void SilentAnnouncementPlayback::writeTalkbackLog(const QString& line)
{
    qCInfo(lcTalkback).noquote() << line;
}
