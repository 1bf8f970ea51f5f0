#pragma once

#include "Media/VideoPlayer.h"
#include "Platform/Timers.h"

#include "AppCore/Date.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ConnectionRouter;
class TunnelController;

// The live stream of one camera, without its picture's widget. It turns the
// camera's stream address into a playable one through the connection
// router, plays it, watches whether a first picture is shown and whether a
// playing stream's pictures stop, tells its owner when none comes (so it
// can show stills) or when the stream can't be reached on the current
// route, and reconnects after a route change or a reset of the tunnel's
// forwarded connections. It also sets the player's volume with its ramp and
// its sound.
//
// The view that shows the picture says when the stream has a place to show
// (`setShowable`), paints `player()`'s picture and reports each picture it
// showed (`notePictureDisplayed`). Main thread only.
class LiveStream : public QObject {
    Q_OBJECT

public:
    using PlayerFactory = std::function<std::unique_ptr<VideoPlayer>()>;

    // How the first-picture watchdog polls.
    struct WatchdogTiming {
        std::chrono::milliseconds tick{100};
        // No picture by then: report it (unless pictures are decoded into
        // an existing output). Also how long a playing stream may go
        // without a new picture before it counts as stalled.
        std::chrono::milliseconds noPictureAfter{10'000};
        // After a no-picture report, keep looking for a late picture this long.
        std::chrono::milliseconds giveUpAfter{120'000};
        // Every this many ticks, check whether the stream is AV1.
        int av1CheckTicks = 5;
        // A playing stream without a new picture this long has stopped: the
        // popup says so at once, long before stills replace it.
        std::chrono::milliseconds stoppedAfter{2'000};
        // A stream that ended or failed before its first picture connects
        // again after this long, for as long as its picture is awaited.
        std::chrono::milliseconds retryAfter{2'000};
    };

    static constexpr std::chrono::milliseconds volumeRampInterval{33};
    static inline const QString unavailableText = QStringLiteral("Livebild unterwegs nicht erreichbar.");

    // Plays through the players `playerFactory` makes; reconnects on the
    // router's route changes and the tunnel's connection resets. Router,
    // tunnel and `timers` must outlive the stream; so must `clock` when given
    // (empty: a steady clock).
    LiveStream(ConnectionRouter& router, TunnelController& tunnel, PlayerFactory playerFactory, Timers& timers,
               std::function<Date()> clock = {}, QObject* parent = nullptr);
    ~LiveStream() override;

    // Starts a playback of the address, at once when the stream is
    // showable, otherwise as soon as it becomes so.
    void play(const QString& urlString, bool soundEnabled, std::function<void()> onFirstFrame);
    void stop();
    // Whether the picture has a place to show (its view lies in a window):
    // only then does a playback start or reconnect.
    void setShowable(bool showable);

    // 0...1, ramped over `durationSeconds` when that is above 0.
    void setVolume(double target, double durationSeconds);
    void applySoundEnabled(bool enabled);

    bool soundEnabled() const { return m_soundEnabled; }
    std::optional<double> volume() const { return m_volume; }
    int playbackGeneration() const { return m_playbackGeneration; }

    // The player once one is made (it is made when first needed).
    VideoPlayer* player() const { return m_player.get(); }
    // The first picture is awaited (its watchdog runs).
    bool awaitsFirstPicture() const;
    // The view showed the player's newest picture (or has it ready, out of
    // sight). A first picture is reported at once with `reportAtOnce`,
    // else from the event loop.
    void notePictureDisplayed(bool reportAtOnce);

    void setWatchdogTiming(const WatchdogTiming& timing) { m_timing = timing; }

    // Player volume for a volume of 0...1: percent, halves away from zero.
    static int playerVolume(double volume);

signals:
    // A player was made: its view sizes its pictures now.
    void playerMade();
    // The player has a new picture to paint.
    void frameAvailable();
    // The stream can't be reached on the current route (with the text to
    // show). The popup may drop the stream's view from inside.
    void unavailable(const QString& text);
    // No first picture arrived in time (the stream cannot be played);
    // stills should be shown instead.
    void noPicture(bool isAV1);
    // A playing stream sent no new picture for `stoppedAfter`: its last
    // picture stands still.
    void pictureStopped();
    // ... and for `noPictureAfter`: stills should replace it.
    void stalled();
    // A new picture after `pictureStopped` or `stalled`: the video shows again.
    void pictureResumed();

private:
    VideoPlayer& madePlayer();
    double secondsSince(Date start) const;
    void beginPlayback(const QString& urlString);
    void startMedia(const QString& urlString);
    void replay();
    // The player's stream ended or failed.
    void playbackEnded();
    void retryPlayback();

    void watchForFirstPicture();
    void evaluateFirstPicture(bool countTick);
    bool announcesAV1() const;
    void reportNoPicture(bool isAV1);
    void notifyFirstFrameIfNeeded();

    // After the first picture: watches for a stream whose pictures stop.
    void watchForStall();
    void stallTick();

    void applyVolumeToPlayer();
    void volumeRampTick();

    ConnectionRouter& m_router;
    PlayerFactory m_playerFactory;
    Timers& m_timers;
    std::function<Date()> m_clock;
    std::unique_ptr<VideoPlayer> m_player;

    bool m_showable = false;
    std::function<void()> m_onFirstFrame;
    bool m_hasNotifiedFirstFrame = false;
    std::optional<QString> m_pendingURL;
    std::optional<QString> m_originalURL;
    int m_playbackGeneration = 0;
    bool m_hasReportedNoPicture = false;

    WatchdogTiming m_timing;
    TimerHandle m_watchdog;
    Date m_watchdogStart;
    int m_watchdogGeneration = 0;
    int m_watchdogTicks = 0;
    TimerHandle m_retry;
    // The playback generation that continues the running first-picture
    // wait instead of starting a new one (a retry).
    int m_continuedWatchGeneration = -1;

    TimerHandle m_stallWatch;
    Date m_sinceNewPicture;
    std::int64_t m_decodedSeen = 0;
    bool m_stopped = false;
    bool m_stalled = false;

    bool m_soundEnabled = true;
    std::optional<double> m_volume;
    TimerHandle m_volumeRamp;
    Date m_rampStart;
    double m_rampFrom = 1.0;
    double m_rampTo = 1.0;
    double m_rampDuration = 0.0;
};
