/*
 * Ties the talkback hooks to the running stores: each lambda keeps a reference to its store and
 * asks it anew on every call, so a change in the settings, the cameras or the sounds shows at the
 * next call without any refresh here.
 */
#include "Services/Talkback/TalkbackSources.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Sound/SoundStore.h"

#include <DurududOzo/ProtectClient.h>

TalkbackSources TalkbackSources::live(SettingsStore& settings, ProtectSession& session, SoundStore& sounds,
                                      TalkbackLogWriter log)
{
    TalkbackSources sources;
    sources.mappingForEntry = [&settings](const QUuid& entryId) { return settings.mappingForEntry(entryId); };
    sources.isConsoleConfigured = [&settings] { return settings.isProtectConfigured(); };
    sources.cameras = [&session] { return session.cameras(); };
    sources.requestSession = [&session](const QString& cameraId, QObject* context, SessionCallback done) {
        // Looked up for each request and not when the hooks are bound, so a client that appears or
        // goes later is respected; `done` is moved only past the null check.
        ProtectClient* client = session.client();
        if (client == nullptr)
            return false;
        client->talkbackSession(cameraId, context, std::move(done));
        return true;
    };
    sources.soundSettings = [&sounds] { return sounds.settings(); };
    sources.announcement = [&sounds](const QUuid& id) { return sounds.settings().announcement(id); };
    sources.audioPath = [&sounds](const Announcement& announcement) { return sounds.audioPath(announcement); };
    sources.recordLoudness = [&sounds](std::optional<float> gain, const QUuid& id,
                                       const std::optional<QString>& fileName) {
        sounds.recordLoudness(gain, id, fileName);
    };
    sources.log = std::move(log);
    return sources;
}
