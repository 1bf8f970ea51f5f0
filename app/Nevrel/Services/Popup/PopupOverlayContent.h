#pragma once

#include "AppCore/Date.h"
#include "AppCore/MuteDuration.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Handed to a popup's talk controls: the camera entry they talk to.
struct PopupTalkContent {
    QUuid entryId;
};

// Handed to a popup's camera-sound button: the sound's state at the start
// and what to do when the user switches it.
struct PopupSoundContent {
    bool enabled = false;
    std::function<void(bool)> onToggle;
};

// What a popup's overlay shows; filled by the popup coordinator for each
// popup. A popup without it has no overlay controls.
struct PopupOverlayContent {
    // Text of the name-and-time chip for a moment; none: no chip.
    std::function<QString(Date)> chip;
    // Camera name, shown (as plain text) in the mute menu's header.
    QString cameraName;
    // One mute-menu row each.
    QList<MuteDuration> muteOptions;
    std::function<void(const MuteDuration&)> onMute;
    // Present when the camera can receive talk and announcements.
    std::optional<PopupTalkContent> talk;
    // Present when the camera may have a microphone.
    std::optional<PopupSoundContent> sound;
    std::function<void()> onOpenSettings;
};
