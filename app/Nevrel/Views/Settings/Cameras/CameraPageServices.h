#pragma once

#include "Models/CameraAction.h"
#include "Models/WebhookMapping.h"
#include "Services/Events/CameraActionRunner.h"

#include "AppCore/Date.h"
#include "AppCore/Size.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class SoundStore;

// What the camera pages ask of the rest of the application. Any of them
// may be empty; the page then leaves the action out.
struct CameraPageServices {
    // Opens the crop selection over the entry's live picture.
    std::function<void(const WebhookMapping&)> showCropSelection;
    // Shows the entry's popup without an event (alarm name fallback "Test").
    std::function<void(const WebhookMapping&)> showManualPopup;
    std::function<void(const QUuid&)> removeCrop;
    std::function<void(const QString&)> copyText;
    // Whether global hotkeys can work on this desktop.
    std::function<bool()> hotkeyAccess;
    // The hotkey recorder began (true) or ended (false) a recording; the
    // global hotkeys let every key through meanwhile.
    std::function<void(bool)> hotkeyRecording;
    // Why the entry's hotkey does not work though no other camera has it
    // (another program holds it); empty when nothing stands in its way.
    std::function<QString(const QUuid&)> hotkeyProblem;
    // Runs `changed` each time what hotkeyProblem says may have changed
    // (the hotkeys were grabbed again), while `context` exists.
    std::function<void(QObject* context, std::function<void()> changed)> followHotkeyProblems;
    // A console camera's picture, at most 60 s old; `done` runs once,
    // later, with none when there is no picture, and only while `context`
    // exists.
    std::function<void(const QString& cameraId, QObject* context, std::function<void(std::optional<QImage>)> done)>
        snapshot;
    // The newest logged event of the entry, and a way to hear of new ones:
    // `changed` runs after each change of the event log while `context`
    // exists.
    std::function<std::optional<Date>(const QUuid&)> lastTriggered;
    std::function<void(QObject* context, std::function<void()> changed)> followEvents;
    // The aspect ratio the entry's popup would show; none: the default.
    std::function<std::optional<double>(const WebhookMapping&)> aspectRatio;
    // The visible size and edge margin of the screen popups open on.
    std::function<Size()> visibleScreenSize;
    std::function<double()> edgeMargin;
    std::function<QString()> installationId;
    // The relay's webhook host; empty: the built-in default.
    std::function<QString()> webhookHost;
    // Whether there is a relay server webhooks could come through; empty:
    // there is.
    std::function<bool()> relayConfigured;
    // The desktop's wish for less motion, asked each time the page would
    // move on its own; empty: motion stays on.
    std::function<bool()> reduceMotion;
    // The announcement library for the button and rule editors; none: no
    // announcements to choose.
    SoundStore* sounds = nullptr;
    // Sends an editor's webhook test once; `done` runs later on the main
    // thread, also after the sheet closed.
    std::function<void(const CameraAction&, std::function<void(const CameraActionRunner::Result&)>)> testWebhook;
};
