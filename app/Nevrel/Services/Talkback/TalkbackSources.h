#pragma once

#include "Models/Announcement.h"
#include "Models/SoundSettings.h"
#include "Models/WebhookMapping.h"
#include "Services/Sound/TalkbackLogWriter.h"

#include <DurududOzo/ProtectCamera.h>
#include <DurududOzo/ProtectResult.h>
#include <DurududOzo/TalkbackSession.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class ProtectSession;
class SettingsStore;
class SoundStore;

// What the talkback service reads from the rest of the application: the
// camera entries, the console session, the sound library and the talkback
// log. The application context fills it from its stores; tests from fakes.
struct TalkbackSources {
    using SessionCallback = std::function<void(ProtectResult<TalkbackSession>)>;

    std::function<std::optional<WebhookMapping>(const QUuid& entryId)> mappingForEntry;
    std::function<bool()> isConsoleConfigured;
    // The console's cameras as last loaded; empty before the first load.
    std::function<QList<ProtectCamera>()> cameras;
    // Asks the console for a talkback session; `done` runs later on the
    // main thread while `context` exists. False, without a call of `done`,
    // when there is no console client.
    std::function<bool(const QString& cameraId, QObject* context, SessionCallback done)> requestSession;

    std::function<SoundSettings()> soundSettings;
    std::function<std::optional<Announcement>(const QUuid& id)> announcement;
    // The file to play; none when it is missing.
    std::function<std::optional<QString>(const Announcement& announcement)> audioPath;
    std::function<void(std::optional<float> gain, const QUuid& id, const std::optional<QString>& fileName)>
        recordLoudness;

    // Any thread (the streamers write from their own).
    TalkbackLogWriter log;

    // The running application's: camera entries from the settings store,
    // cameras and session requests from the console session, announcements
    // from the sound library. All three must outlive the service.
    static TalkbackSources live(SettingsStore& settings, ProtectSession& session, SoundStore& sounds,
                                TalkbackLogWriter log);
};
