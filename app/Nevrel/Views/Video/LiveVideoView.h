#pragma once

#include "Media/VideoPlayer.h"
#include "Views/Video/VideoGeometry.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ConnectionRouter;
class TunnelController;

// The live picture of one camera inside a popup. It turns the camera's
// stream address into a playable one through the connection router, plays
// it, watches whether a first picture arrives, tells the popup when none
// comes (so it can show stills) or when the stream can't be reached on the
// current route, and reconnects after a route change or a reset of the
// tunnel's forwarded connections. It also owns the zoom, pan and crop of the
// picture and the player's volume with its ramp.
//
// Points, pans and crops are in the view's y-up space (see VideoGeometry).
// Main thread only.
class LiveVideoView : public QWidget {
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
    };

    static constexpr std::chrono::milliseconds volumeRampInterval{33};
    static inline const QString unavailableText = QStringLiteral("Livebild unterwegs nicht erreichbar.");

    // Plays through the players `playerFactory` makes; reconnects on the
    // router's route changes and the tunnel's connection resets. Both must
    // outlive the view.
    LiveVideoView(ConnectionRouter& router, TunnelController& tunnel, PlayerFactory playerFactory,
                  QWidget* parent = nullptr);
    ~LiveVideoView() override;

    // Starts a playback of the address, at once when the view is in a
    // window, otherwise as soon as it is put into one.
    void play(const QString& urlString, bool soundEnabled, std::function<void()> onFirstFrame);
    // Ends the playback and resets zoom and pan; crop, sound and volume stay.
    void stop();

    // 0...1, ramped over `durationSeconds` when that is above 0.
    void setVolume(double target, double durationSeconds);
    void setZoom(double scale, QPointF point);
    void applyCrop(std::optional<QRectF> crop);
    void applyZoom(double scale, QPointF pan);
    // Moves a zoomed picture by a drag; does nothing at scale 1.
    void pan(QPointF delta);
    void applySoundEnabled(bool enabled);

    double zoomScale() const { return m_zoomScale; }
    QPointF panOffset() const { return m_panOffset; }
    std::optional<QRectF> crop() const { return m_crop; }
    bool keepsViewportOnResize() const { return m_keepsViewportOnResize; }
    void setKeepsViewportOnResize(bool keeps) { m_keepsViewportOnResize = keeps; }
    bool soundEnabled() const { return m_soundEnabled; }
    std::optional<double> volume() const { return m_volume; }
    int playbackGeneration() const { return m_playbackGeneration; }

    // The picture's rectangle in y-up view space.
    QRectF videoFrame() const;

    void setWatchdogTiming(const WatchdogTiming& timing) { m_timing = timing; }

    // Player volume for a volume of 0...1: percent, halves away from zero.
    static int playerVolume(double volume);

signals:
    // The stream can't be reached on the current route (with the text to
    // show). The popup may drop the view from its slot.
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

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoPlayer& player();
    bool isInWindow() const;
    void viewDidMoveToWindow();
    void beginPlayback(const QString& urlString);
    void startMedia(const QString& urlString);
    void replay();

    void watchForFirstPicture();
    void watchdogTick();
    void evaluateFirstPicture(bool countTick);
    bool announcesAV1() const;
    void reportNoPicture(bool isAV1);
    void notifyFirstFrameIfNeeded();
    // The pending picture counts as shown.
    void noteFramePending();

    // After the first picture: watches for a stream whose pictures stop.
    void watchForStall();
    void stallTick();

    void applyVolumeToPlayer();
    void stopVolumeRamp();
    void volumeRampTick();

    void layoutVideo();
    void playerStateChanged(VideoPlayerState state);

    PlayerFactory m_playerFactory;
    ConnectionRouter& m_router;
    std::unique_ptr<VideoPlayer> m_player;

    std::function<void()> m_onFirstFrame;
    bool m_hasNotifiedFirstFrame = false;
    QTimer m_firstFrameTimer;
    std::optional<QString> m_pendingURL;
    std::optional<QString> m_originalURL;
    int m_playbackGeneration = 0;
    bool m_hasReportedNoPicture = false;

    WatchdogTiming m_timing;
    QElapsedTimer m_watchdogStart;
    int m_watchdogGeneration = 0;
    int m_watchdogTicks = 0;

    double m_zoomScale = 1.0;
    QPointF m_panOffset;
    std::optional<QRectF> m_crop;
    bool m_keepsViewportOnResize = false;
    QSizeF m_lastLayoutSize;

    bool m_soundEnabled = true;
    std::optional<double> m_volume;
    QTimer m_volumeRamp;
    QElapsedTimer m_rampStart;
    double m_rampFrom = 1.0;
    double m_rampTo = 1.0;
    double m_rampDuration = 0.0;

    bool m_framePending = false;

    QTimer m_stallTimer;
    QElapsedTimer m_sinceNewPicture;
    std::int64_t m_decodedSeen = 0;
    bool m_stopped = false;
    bool m_stalled = false;
};
