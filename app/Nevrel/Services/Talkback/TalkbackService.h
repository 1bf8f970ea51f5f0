#pragma once

#include "Media/Audio/TalkbackTarget.h"
#include "Services/Sound/AnnouncementPlayback.h"
#include "Services/Talkback/TalkbackActivity.h"
#include "Services/Talkback/TalkbackNotice.h"
#include "Services/Talkback/TalkbackSources.h"
#include "Services/Talkback/TalkbackStreamEvent.h"
#include "Services/Talkback/TalkbackStreamer.h"

#include <QObject>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ConnectionRouter;
class MicrophoneCapture;

// Sends sound from this computer to a camera's speaker: push-to-talk from
// the microphone or one announcement of the sound library, one activity at
// a time for the whole application, each belonging to one camera entry (one
// popup). Publishes the running activity and the last message for a popup.
//
// Every activity carries a fresh run token; each step that waited (for the
// console's session, the router, the decoded file) checks it and ends
// without a word when a newer activity or a stop replaced it. Main thread;
// microphone buffers go from the audio thread straight to the streamer.
class TalkbackService
    : public QObject
    , public AnnouncementPlayback {
    Q_OBJECT

public:
    // How long a streamer may take to get its UDP path ready.
    static constexpr double readyTimeout = 2.0;

    // `connections` makes the datagram path of each stream.
    TalkbackService(TalkbackSources sources, ConnectionRouter& router, MicrophoneCapture& microphone,
                    TalkbackStreamer::ConnectionFactory connections, QObject* parent = nullptr);
    // Stops the running activity and every streamer still sending.
    ~TalkbackService() override;

    const std::optional<TalkbackActivity>& activity() const { return m_activity; }
    // Only ever replaced, never cleared.
    const std::optional<TalkbackNotice>& notice() const { return m_notice; }

    // Stops the talk when this entry talks, otherwise starts talking.
    void toggleTalk(const QUuid& entryId);
    // A second talk never starts while one runs; a running announcement
    // stops. Returns at once.
    void startTalking(const QUuid& entryId);
    // Ends whichever talk runs; its streamer sends what it still holds.
    void stopTalking();
    bool isActive(const QUuid& entryId) const;
    void popupClosed(const QUuid& entryId);

    bool canTalk(const WebhookMapping& mapping) const override;

    // Busy while a talk runs; a running announcement is replaced.
    PlayStart play(const Announcement& announcement, const QUuid& entryId);
    // Busy while any activity runs.
    PlayStart playAutomatically(const Announcement& announcement, const QUuid& entryId);
    // Ends a running announcement at once; a talk goes on.
    void stopPlayback();

    std::optional<QString> announcementName(const QUuid& announcementId) const override;
    PlayStart playAutomatically(const QUuid& announcementId, const QUuid& entryId) override;
    void writeTalkbackLog(const QString& line) override;

    // Streamers of finished talks that still send their last packets.
    int drainingCount() const { return static_cast<int>(m_draining.size()); }

signals:
    void activityChanged();
    void noticeChanged();

private:
    using Streamer = std::shared_ptr<TalkbackStreamer>;
    struct SessionOutcome {
        std::optional<TalkbackTarget> target;
        QString error;
    };
    struct LoadedAnnouncement;

    bool isCurrent(const QUuid& token) const { return !token.isNull() && m_run == token; }
    void setActivity(std::optional<TalkbackActivity> activity);
    void runTalk(const WebhookMapping& mapping, const QUuid& token);
    void continueTalk(const WebhookMapping& mapping, const QUuid& token, const TalkbackTarget& target);
    void runAnnouncement(const QString& path, const Announcement& announcement, const WebhookMapping& mapping,
                         const QUuid& token);
    void continueAnnouncement(const Announcement& announcement, const WebhookMapping& mapping, const QUuid& token,
                              const TalkbackTarget& target, const LoadedAnnouncement& loaded);
    void openSession(const WebhookMapping& mapping, std::function<void(SessionOutcome)> done);
    Streamer makeStreamer(const TalkbackTarget& target, const QUuid& entryId, float gain, bool automaticGain,
                          QString* error);
    void handle(const TalkbackStreamEvent& event, TalkbackStreamer* streamer, const QUuid& entryId);
    void report(const QString& text, const QUuid& entryId);
    // By value: stopping the talk stops the capture and with it whatever
    // the capture held.
    void microphoneConfigurationChanged(QUuid token, QUuid entryId);
    void stopCurrent();
    void stopDraining();
    void log(const QString& line) const;

    TalkbackSources m_sources;
    ConnectionRouter& m_router;
    MicrophoneCapture& m_microphone;
    TalkbackStreamer::ConnectionFactory m_connections;
    std::optional<TalkbackActivity> m_activity;
    std::optional<TalkbackNotice> m_notice;
    Streamer m_current;
    std::map<TalkbackStreamer*, Streamer> m_draining;
    QUuid m_run;
    // Reads and measures announcement files; waits for them when the
    // service goes (a file read ends by itself).
    QThreadPool m_loaders;
};
