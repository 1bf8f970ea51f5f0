#include "Services/Popup/LiveStream.h"

#include "Media/StreamAddress.h"
#include "Platform/QtTimers.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace {

double seconds(std::chrono::milliseconds duration)
{
    return double(duration.count()) / 1000.0;
}

} // namespace

LiveStream::LiveStream(ConnectionRouter& router, TunnelController& tunnel, PlayerFactory playerFactory, Timers& timers,
                       std::function<Date()> clock, QObject* parent)
    : QObject(parent)
    , m_router(router)
    , m_playerFactory(std::move(playerFactory))
    , m_timers(timers)
    , m_clock(clock ? std::move(clock) : &QtTimers::steadyClock)
{
    Q_ASSERT(m_playerFactory);
    // Both reconnect; the hop through the event loop lets the sender finish
    // its own work first.
    auto reconnectLater = [this] { QMetaObject::invokeMethod(this, &LiveStream::replay, Qt::QueuedConnection); };
    connect(&m_router, &ConnectionRouter::routeDidChange, this, reconnectLater);
    connect(&tunnel, &TunnelController::connectionsReset, this, reconnectLater);
}

LiveStream::~LiveStream()
{
    // The player ends its stream without waiting for it.
    m_player.reset();
}

VideoPlayer& LiveStream::madePlayer()
{
    if (!m_player) {
        m_player = m_playerFactory();
        connect(m_player.get(), &VideoPlayer::stateChanged, this, [this](VideoPlayerState state) {
            qInfo().noquote() << "Video state:" << VideoPlayer::stateName(state);
            if (state == VideoPlayerState::error)
                qWarning().noquote() << "Video playback error for stream";
            if (state == VideoPlayerState::ended || state == VideoPlayerState::error)
                playbackEnded();
        });
        connect(m_player.get(), &VideoPlayer::frameAvailable, this, &LiveStream::frameAvailable);
        emit playerMade();
    }
    return *m_player;
}

double LiveStream::secondsSince(Date start) const
{
    return m_clock().secondsSince(start);
}

// Playback

void LiveStream::play(const QString& urlString, bool soundEnabled, std::function<void()> onFirstFrame)
{
    m_onFirstFrame = std::move(onFirstFrame);
    m_hasNotifiedFirstFrame = false;
    m_retry.reset();
    m_originalURL = urlString;
    m_pendingURL = urlString;
    m_soundEnabled = soundEnabled;
    if (m_showable) {
        m_pendingURL.reset();
        ++m_playbackGeneration;
        beginPlayback(urlString);
    }
}

void LiveStream::setShowable(bool showable)
{
    m_showable = showable;
    if (!m_showable || !m_pendingURL)
        return;
    const QString urlString = *m_pendingURL;
    m_pendingURL.reset();
    ++m_playbackGeneration;
    beginPlayback(urlString);
}

void LiveStream::beginPlayback(const QString& urlString)
{
    // On the direct route the address plays as it is: the stream connects
    // at once, while the popup around its view is still being shown.
    if (const std::optional<QString> playable = m_router.immediateStreamURL(urlString)) {
        startMedia(*playable);
        return;
    }
    const int generation = m_playbackGeneration;
    // The completion runs only while this stream exists (it is the context).
    m_router.playableStreamURL(urlString, this, [this, generation](std::optional<QString> playable) {
        if (generation != m_playbackGeneration)
            return;
        if (playable) {
            startMedia(*playable);
        } else {
            madePlayer().stop();
            // Last: the popup may close and drop the stream from inside.
            emit unavailable(unavailableText);
        }
    });
}

void LiveStream::startMedia(const QString& urlString)
{
    // Only RTSP addresses are ever opened.
    const std::optional<QUrl> url = StreamAddress::playableURL(urlString);
    if (!url) {
        qWarning().noquote() << "Video: invalid stream URL";
        return;
    }
    VideoPlayer& videoPlayer = madePlayer();
    videoPlayer.stop();
    videoPlayer.setAudioMuted(!m_soundEnabled);
    videoPlayer.play(*url, MediaOptions{});
    if (m_volume)
        videoPlayer.setVolume(playerVolume(*m_volume));
    watchForFirstPicture();
    qInfo().noquote() << "Video: starting playback for" << StreamAddress::hostForLog(*url);
}

void LiveStream::replay()
{
    if (!m_originalURL || !m_showable)
        return;
    qInfo().noquote() << "Video: Stream neu verbinden";
    m_retry.reset();
    ++m_playbackGeneration;
    beginPlayback(*m_originalURL);
    // The new connection gets its whole wait for a picture; stills already
    // shown stay until it delivers one.
    if (m_hasNotifiedFirstFrame)
        m_sinceNewPicture = m_clock();
}

void LiveStream::playbackEnded()
{
    // A stream that ended before its first picture (the camera answered too
    // late or broke off) connects again while the picture is awaited, so a
    // camera that serves it late still replaces the stills with its video.
    if (m_retry || !awaitsFirstPicture() || !m_originalURL || !m_showable)
        return;
    m_retry = m_timers.hold(seconds(m_timing.retryAfter), false, [this] { retryPlayback(); });
}

void LiveStream::retryPlayback()
{
    m_retry.reset();
    if (!awaitsFirstPicture() || !m_originalURL || !m_showable)
        return;
    qInfo().noquote() << "Video: no picture yet – connecting the stream again";
    ++m_playbackGeneration;
    // The wait for the first picture goes on: no second no-picture report,
    // and it still ends when the first one would have.
    m_watchdogGeneration = m_playbackGeneration;
    m_continuedWatchGeneration = m_playbackGeneration;
    beginPlayback(*m_originalURL);
}

void LiveStream::stop()
{
    m_watchdog.reset();
    m_retry.reset();
    m_stallWatch.reset();
    m_stopped = false;
    m_stalled = false;
    m_pendingURL.reset();
    m_originalURL.reset();
    ++m_playbackGeneration;
    m_volumeRamp.reset();
    if (m_player)
        m_player->stop();
    m_onFirstFrame = nullptr;
    m_hasNotifiedFirstFrame = false;
}

// First-picture watchdog

bool LiveStream::awaitsFirstPicture() const
{
    return !m_hasNotifiedFirstFrame && m_watchdog;
}

void LiveStream::notePictureDisplayed(bool reportAtOnce)
{
    if (!m_player)
        return;
    m_player->notePictureDisplayed();
    if (!awaitsFirstPicture())
        return;
    if (reportAtOnce)
        evaluateFirstPicture(false);
    else
        // Now rather than at the next poll.
        QMetaObject::invokeMethod(
            this, [this] { evaluateFirstPicture(false); }, Qt::QueuedConnection);
}

void LiveStream::watchForFirstPicture()
{
    if (m_watchdog && m_continuedWatchGeneration == m_playbackGeneration)
        return;
    m_watchdog.reset();
    // A reconnect of a playback that already showed its picture needs no
    // watchdog.
    if (m_hasNotifiedFirstFrame)
        return;
    m_hasReportedNoPicture = false;
    m_watchdogStart = m_clock();
    m_watchdogGeneration = m_playbackGeneration;
    m_watchdogTicks = 0;
    m_watchdog = m_timers.hold(seconds(m_timing.tick), true, [this] { evaluateFirstPicture(true); });
}

void LiveStream::evaluateFirstPicture(bool countTick)
{
    if (!m_watchdog)
        return;
    if (m_watchdogGeneration != m_playbackGeneration || m_hasNotifiedFirstFrame || !m_player) {
        m_watchdog.reset();
        return;
    }
    if (countTick) {
        ++m_watchdogTicks;
        if (m_volume && !m_volumeRamp)
            applyVolumeToPlayer();
    }

    const VideoStatistics statistics = m_player->statistics();
    const double elapsed = secondsSince(m_watchdogStart);
    if (statistics.displayedPictures < 1) {
        if (m_hasReportedNoPicture) {
            if (elapsed > seconds(m_timing.giveUpAfter))
                m_watchdog.reset();
            return;
        }
        if (countTick && m_timing.av1CheckTicks > 0 && m_watchdogTicks % m_timing.av1CheckTicks == 0 &&
            announcesAV1()) {
            reportNoPicture(true);
            return;
        }
        if (elapsed <= seconds(m_timing.noPictureAfter))
            return;
        if (statistics.decodedVideo < 1 || !m_player->hasVideoOutput()) {
            reportNoPicture(false);
            return;
        }
        // Pictures are decoded into an existing output: as good as shown.
    }
    m_watchdog.reset();
    notifyFirstFrameIfNeeded();
}

bool LiveStream::announcesAV1() const
{
    // AV1 counts as unplayable only when this player can't decode it.
    const VideoTrackInfo track = m_player ? m_player->videoTrack() : VideoTrackInfo{};
    return track.codec == fourCC('a', 'v', '0', '1') && !track.decodable;
}

void LiveStream::reportNoPicture(bool isAV1)
{
    m_hasReportedNoPicture = true;
    qInfo().noquote() << QStringLiteral("Video: no picture from stream (AV1: %1) – showing stills")
                             .arg(isAV1 ? QStringLiteral("true") : QStringLiteral("false"));
    emit noPicture(isAV1);
}

void LiveStream::notifyFirstFrameIfNeeded()
{
    if (m_hasNotifiedFirstFrame)
        return;
    m_hasNotifiedFirstFrame = true;
    if (m_volume && !m_volumeRamp)
        applyVolumeToPlayer();
    watchForStall();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A copy: the popup may stop the stream from inside, which
            // drops the stored callback while it runs.
            if (const auto onFirstFrame = m_onFirstFrame)
                onFirstFrame();
        },
        Qt::QueuedConnection);
}

// Stalled stream

void LiveStream::watchForStall()
{
    m_stopped = false;
    m_stalled = false;
    m_decodedSeen = m_player ? m_player->statistics().decodedVideo : 0;
    m_sinceNewPicture = m_clock();
    m_stallWatch = m_timers.hold(seconds(m_timing.tick), true, [this] { stallTick(); });
}

void LiveStream::stallTick()
{
    if (!m_player || !m_hasNotifiedFirstFrame) {
        m_stallWatch.reset();
        return;
    }
    // The decoder's count: a picture counts whether or not it was painted
    // yet. A reconnect starts counting anew.
    const std::int64_t decoded = m_player->statistics().decodedVideo;
    if (decoded < m_decodedSeen)
        m_decodedSeen = decoded;
    if (decoded > m_decodedSeen) {
        m_decodedSeen = decoded;
        m_sinceNewPicture = m_clock();
        if (m_stopped) {
            m_stopped = false;
            m_stalled = false;
            qInfo().noquote() << "Video: pictures again – showing the video";
            emit pictureResumed();
        }
        return;
    }
    const double since = secondsSince(m_sinceNewPicture);
    // Stopped before (or as) it counts as stalled.
    if (!m_stopped && since > seconds(std::min(m_timing.stoppedAfter, m_timing.noPictureAfter))) {
        m_stopped = true;
        qInfo().noquote() << "Video: no new picture from stream";
        emit pictureStopped();
    }
    if (m_stalled || since <= seconds(m_timing.noPictureAfter))
        return;
    m_stalled = true;
    qInfo().noquote() << "Video: still no new picture from stream – showing stills";
    emit stalled();
}

// Volume

int LiveStream::playerVolume(double volume)
{
    return int(std::lround(volume * 100.0));
}

void LiveStream::applyVolumeToPlayer()
{
    if (m_volume)
        madePlayer().setVolume(playerVolume(*m_volume));
}

void LiveStream::setVolume(double target, double durationSeconds)
{
    m_volumeRamp.reset();
    const double start = m_volume.value_or(1.0);
    const double clamped = std::clamp(std::isnan(target) ? 0.0 : target, 0.0, 1.0);
    if (durationSeconds > 0 && std::abs(clamped - start) > 0.001) {
        m_rampFrom = start;
        m_rampTo = clamped;
        m_rampDuration = durationSeconds;
        m_rampStart = m_clock();
        m_volumeRamp = m_timers.hold(seconds(volumeRampInterval), true, [this] { volumeRampTick(); });
        return;
    }
    m_volume = clamped;
    applyVolumeToPlayer();
}

void LiveStream::volumeRampTick()
{
    const double progress = std::min(1.0, secondsSince(m_rampStart) / m_rampDuration);
    m_volume = m_rampFrom + (m_rampTo - m_rampFrom) * progress;
    applyVolumeToPlayer();
    if (progress >= 1.0)
        m_volumeRamp.reset();
}

void LiveStream::applySoundEnabled(bool enabled)
{
    m_soundEnabled = enabled;
    madePlayer().setAudioMuted(!enabled);
}
