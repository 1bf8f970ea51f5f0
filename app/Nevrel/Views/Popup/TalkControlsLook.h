#pragma once

#include "Services/Talkback/TalkbackActivity.h"

#include <QString>
#include <QUuid>

#include <optional>

// How a popup's talk controls show the talkback service's activity: only
// an activity of the popup's own entry counts; any other shows as idle.
struct TalkControlsLook {
    QString talkTitle;
    bool talkBusy = false;
    bool soundAccented = false;
    QString soundToolTip;

    static TalkControlsLook of(const std::optional<TalkbackActivity>& activity, const QUuid& entryId);

    bool operator==(const TalkControlsLook&) const = default;
};
