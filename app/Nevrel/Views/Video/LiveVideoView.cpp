#include "Views/Video/LiveVideoView.h"

#include "Media/StreamAddress.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include <QDebug>
#include <QEvent>
#include <QMetaObject>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

LiveVideoView::LiveVideoView(ConnectionRouter& router, TunnelController& tunnel, PlayerFactory playerFactory,
                             QWidget* parent)
    : QWidget(parent)
    , m_playerFactory(std::move(playerFactory))
    , m_router(router)
{
    Q_ASSERT(m_playerFactory);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_firstFrameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_firstFrameTimer, &QTimer::timeout, this, &LiveVideoView::watchdogTick);
    connect(&m_stallTimer, &QTimer::timeout, this, &LiveVideoView::stallTick);
    m_volumeRamp.setTimerType(Qt::PreciseTimer);
    m_volumeRamp.setInterval(volumeRampInterval);
    connect(&m_volumeRamp, &QTimer::timeout, this, &LiveVideoView::volumeRampTick);

    // Both reconnect; the hop through the event loop lets the sender finish
    // its own work first.
    auto reconnectLater = [this] { QMetaObject::invokeMethod(this, &LiveVideoView::replay, Qt::QueuedConnection); };
    connect(&m_router, &ConnectionRouter::routeDidChange, this, reconnectLater);
    connect(&tunnel, &TunnelController::connectionsReset, this, reconnectLater);
}

LiveVideoView::~LiveVideoView()
{
    // The player ends its stream without waiting for it.
    m_player.reset();
}

VideoPlayer& LiveVideoView::player()
{
    if (!m_player) {
        m_player = m_playerFactory();
        connect(m_player.get(), &VideoPlayer::stateChanged, this, &LiveVideoView::playerStateChanged);
        connect(m_player.get(), &VideoPlayer::frameAvailable, this, [this] {
            m_framePending = true;
            update();
            // The first picture of a shown view counts when it arrives: its
            // report is queued now, ahead of the paint just asked for (a
            // paint request waits behind queued calls), so the popup lets
            // the picture through in that same paint rather than in one
            // more. A view that lies wholly outside its window's shown area
            // (a miniature's card waiting outside to slide in) gets no paint
            // until it moves in; its picture is ready all the same, and the
            // card waits for just that.
            if (!m_hasNotifiedFirstFrame && m_firstFrameTimer.isActive() && isVisible()) {
                m_framePending = false;
                m_player->notePictureDisplayed();
                evaluateFirstPicture(false);
            }
        });
        layoutVideo();
    }
    return *m_player;
}

bool LiveVideoView::isInWindow() const
{
    return window() != this;
}

// Playback

void LiveVideoView::play(const QString& urlString, bool soundEnabled, std::function<void()> onFirstFrame)
{
    m_onFirstFrame = std::move(onFirstFrame);
    m_hasNotifiedFirstFrame = false;
    m_originalURL = urlString;
    m_pendingURL = urlString;
    m_soundEnabled = soundEnabled;
    if (isInWindow()) {
        m_pendingURL.reset();
        ++m_playbackGeneration;
        beginPlayback(urlString);
    }
}

void LiveVideoView::viewDidMoveToWindow()
{
    if (!isInWindow() || !m_pendingURL)
        return;
    const QString urlString = *m_pendingURL;
    m_pendingURL.reset();
    ++m_playbackGeneration;
    beginPlayback(urlString);
}

void LiveVideoView::beginPlayback(const QString& urlString)
{
    // On the direct route the address plays as it is: the stream connects
    // at once, while the popup around the view is still being shown.
    if (const std::optional<QString> playable = m_router.immediateStreamURL(urlString)) {
        startMedia(*playable);
        return;
    }
    const int generation = m_playbackGeneration;
    // The completion runs only while this view exists (it is the context).
    m_router.playableStreamURL(urlString, this, [this, generation](std::optional<QString> playable) {
        if (generation != m_playbackGeneration)
            return;
        if (playable) {
            startMedia(*playable);
        } else {
            player().stop();
            // Last: the popup may close and drop the view from inside.
            emit unavailable(unavailableText);
        }
    });
}

void LiveVideoView::startMedia(const QString& urlString)
{
    // Only RTSP addresses are ever opened.
    const std::optional<QUrl> url = StreamAddress::playableURL(urlString);
    if (!url) {
        qWarning().noquote() << "Video: invalid stream URL";
        return;
    }
    VideoPlayer& videoPlayer = player();
    videoPlayer.stop();
    videoPlayer.setAudioMuted(!m_soundEnabled);
    videoPlayer.play(*url, MediaOptions{});
    if (m_volume)
        videoPlayer.setVolume(playerVolume(*m_volume));
    watchForFirstPicture();
    qInfo().noquote() << "Video: starting playback for" << StreamAddress::hostForLog(*url);
}

void LiveVideoView::replay()
{
    if (!m_originalURL || !isInWindow())
        return;
    qInfo().noquote() << "Video: Stream neu verbinden";
    ++m_playbackGeneration;
    beginPlayback(*m_originalURL);
    // The new connection gets its whole wait for a picture; stills already
    // shown stay until it delivers one.
    if (m_hasNotifiedFirstFrame)
        m_sinceNewPicture.start();
}

void LiveVideoView::stop()
{
    m_firstFrameTimer.stop();
    m_stallTimer.stop();
    m_stopped = false;
    m_stalled = false;
    m_pendingURL.reset();
    m_originalURL.reset();
    ++m_playbackGeneration;
    stopVolumeRamp();
    if (m_player)
        m_player->stop();
    m_framePending = false;
    m_onFirstFrame = nullptr;
    m_hasNotifiedFirstFrame = false;
    m_zoomScale = 1.0;
    m_panOffset = QPointF();
    layoutVideo();
}

void LiveVideoView::playerStateChanged(VideoPlayerState state)
{
    qInfo().noquote() << "Video state:" << VideoPlayer::stateName(state);
    if (state == VideoPlayerState::error)
        qWarning().noquote() << "Video playback error for stream";
}

// First-picture watchdog

void LiveVideoView::watchForFirstPicture()
{
    m_firstFrameTimer.stop();
    // A reconnect of a playback that already showed its picture needs no
    // watchdog.
    if (m_hasNotifiedFirstFrame)
        return;
    m_hasReportedNoPicture = false;
    m_watchdogStart.start();
    m_watchdogGeneration = m_playbackGeneration;
    m_watchdogTicks = 0;
    m_firstFrameTimer.start(m_timing.tick);
}

void LiveVideoView::watchdogTick()
{
    evaluateFirstPicture(true);
}

void LiveVideoView::evaluateFirstPicture(bool countTick)
{
    if (!m_firstFrameTimer.isActive())
        return;
    if (m_watchdogGeneration != m_playbackGeneration || m_hasNotifiedFirstFrame || !m_player) {
        m_firstFrameTimer.stop();
        return;
    }
    if (countTick) {
        ++m_watchdogTicks;
        if (m_volume && !m_volumeRamp.isActive())
            applyVolumeToPlayer();
    }

    const VideoStatistics statistics = m_player->statistics();
    const auto elapsed = std::chrono::milliseconds(m_watchdogStart.elapsed());
    if (statistics.displayedPictures < 1) {
        if (m_hasReportedNoPicture) {
            if (elapsed > m_timing.giveUpAfter)
                m_firstFrameTimer.stop();
            return;
        }
        if (countTick && m_timing.av1CheckTicks > 0 && m_watchdogTicks % m_timing.av1CheckTicks == 0 &&
            announcesAV1()) {
            reportNoPicture(true);
            return;
        }
        if (elapsed <= m_timing.noPictureAfter)
            return;
        if (statistics.decodedVideo < 1 || !m_player->hasVideoOutput()) {
            reportNoPicture(false);
            return;
        }
        // Pictures are decoded into an existing output: as good as shown.
    }
    m_firstFrameTimer.stop();
    notifyFirstFrameIfNeeded();
}

bool LiveVideoView::announcesAV1() const
{
    // AV1 counts as unplayable only when this player can't decode it.
    const VideoTrackInfo track = m_player ? m_player->videoTrack() : VideoTrackInfo{};
    return track.codec == fourCC('a', 'v', '0', '1') && !track.decodable;
}

void LiveVideoView::reportNoPicture(bool isAV1)
{
    m_hasReportedNoPicture = true;
    qInfo().noquote() << QStringLiteral("Video: no picture from stream (AV1: %1) – showing stills")
                             .arg(isAV1 ? QStringLiteral("true") : QStringLiteral("false"));
    emit noPicture(isAV1);
}

void LiveVideoView::notifyFirstFrameIfNeeded()
{
    if (m_hasNotifiedFirstFrame)
        return;
    m_hasNotifiedFirstFrame = true;
    if (m_volume && !m_volumeRamp.isActive())
        applyVolumeToPlayer();
    watchForStall();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A copy: the popup may stop the view from inside, which drops
            // the stored callback while it runs.
            if (const auto onFirstFrame = m_onFirstFrame)
                onFirstFrame();
        },
        Qt::QueuedConnection);
}

// Stalled stream

void LiveVideoView::watchForStall()
{
    m_stopped = false;
    m_stalled = false;
    m_decodedSeen = m_player ? m_player->statistics().decodedVideo : 0;
    m_sinceNewPicture.start();
    m_stallTimer.start(m_timing.tick);
}

void LiveVideoView::stallTick()
{
    if (!m_player || !m_hasNotifiedFirstFrame) {
        m_stallTimer.stop();
        return;
    }
    // The decoder's count: a picture counts whether or not it was painted
    // yet. A reconnect starts counting anew.
    const std::int64_t decoded = m_player->statistics().decodedVideo;
    if (decoded < m_decodedSeen)
        m_decodedSeen = decoded;
    if (decoded > m_decodedSeen) {
        m_decodedSeen = decoded;
        m_sinceNewPicture.start();
        if (m_stopped) {
            m_stopped = false;
            m_stalled = false;
            qInfo().noquote() << "Video: pictures again – showing the video";
            emit pictureResumed();
        }
        return;
    }
    const auto since = std::chrono::milliseconds(m_sinceNewPicture.elapsed());
    // Stopped before (or as) it counts as stalled.
    if (!m_stopped && since > std::min(m_timing.stoppedAfter, m_timing.noPictureAfter)) {
        m_stopped = true;
        qInfo().noquote() << "Video: no new picture from stream";
        emit pictureStopped();
    }
    if (m_stalled || since <= m_timing.noPictureAfter)
        return;
    m_stalled = true;
    qInfo().noquote() << "Video: still no new picture from stream – showing stills";
    emit stalled();
}

// Volume

int LiveVideoView::playerVolume(double volume)
{
    return int(std::lround(volume * 100.0));
}

void LiveVideoView::applyVolumeToPlayer()
{
    if (m_volume)
        player().setVolume(playerVolume(*m_volume));
}

void LiveVideoView::stopVolumeRamp()
{
    m_volumeRamp.stop();
}

void LiveVideoView::setVolume(double target, double durationSeconds)
{
    stopVolumeRamp();
    const double start = m_volume.value_or(1.0);
    const double clamped = std::clamp(std::isnan(target) ? 0.0 : target, 0.0, 1.0);
    if (durationSeconds > 0 && std::abs(clamped - start) > 0.001) {
        m_rampFrom = start;
        m_rampTo = clamped;
        m_rampDuration = durationSeconds;
        m_rampStart.start();
        m_volumeRamp.start();
        return;
    }
    m_volume = clamped;
    applyVolumeToPlayer();
}

void LiveVideoView::volumeRampTick()
{
    const double progress = std::min(1.0, m_rampStart.elapsed() / 1000.0 / m_rampDuration);
    m_volume = m_rampFrom + (m_rampTo - m_rampFrom) * progress;
    applyVolumeToPlayer();
    if (progress >= 1.0)
        m_volumeRamp.stop();
}

void LiveVideoView::applySoundEnabled(bool enabled)
{
    m_soundEnabled = enabled;
    player().setAudioMuted(!enabled);
}

// Zoom, pan and crop

QRectF LiveVideoView::videoFrame() const
{
    return VideoGeometry::layout(QSizeF(size()), m_zoomScale, m_panOffset, m_crop).frame;
}

void LiveVideoView::setZoom(double scale, QPointF point)
{
    const VideoGeometry::Zoom zoom =
        VideoGeometry::zoom(QSizeF(size()), m_zoomScale, m_panOffset, m_crop, scale, point);
    m_zoomScale = zoom.scale;
    m_panOffset = zoom.pan;
    layoutVideo();
}

void LiveVideoView::applyCrop(std::optional<QRectF> crop)
{
    m_crop = crop;
    layoutVideo();
}

void LiveVideoView::applyZoom(double scale, QPointF pan)
{
    m_zoomScale = VideoGeometry::clampScale(scale);
    m_panOffset = VideoGeometry::clampPan(pan, QSizeF(size()), m_zoomScale, m_crop);
    layoutVideo();
}

void LiveVideoView::pan(QPointF delta)
{
    if (m_zoomScale <= 1.001)
        return;
    m_panOffset = VideoGeometry::clampPan(m_panOffset + delta, QSizeF(size()), m_zoomScale, m_crop);
    layoutVideo();
}

void LiveVideoView::layoutVideo()
{
    const QSizeF current(size());
    if (m_keepsViewportOnResize && m_lastLayoutSize.width() > 0 && m_lastLayoutSize.height() > 0 &&
        current != m_lastLayoutSize) {
        m_panOffset = VideoGeometry::clampPan(VideoGeometry::panAfterResize(m_panOffset, m_lastLayoutSize, current),
                                              current, m_zoomScale, m_crop);
    }
    m_lastLayoutSize = current;
    if (m_player) {
        // The decoder scales each picture to the size it is drawn at.
        const QSizeF pixels = videoFrame().size() * devicePixelRatioF();
        m_player->setTargetSize(QSize(int(std::ceil(pixels.width())), int(std::ceil(pixels.height()))));
    }
    update();
}

// Qt events

bool LiveVideoView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToWindow();
    return handled;
}

void LiveVideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutVideo();
}

// Converts the picture straight into the pixels the painter draws on (the
// window's back buffer, or the image of a grab) when that is an image the
// picture lands in pixel for pixel: no RGB copy to copy once more. False
// when it can't, with nothing drawn.
static bool paintPictureInPlace(QPainter& painter, const VideoPicture& picture, const QRectF& target)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() < 1.0 ||
        !engine->paintDevice() || engine->paintDevice()->devType() != QInternal::Image)
        return false;
    // Device pixels: the widget's place in the window and the screen's
    // pixel ratio, nothing rotated or mirrored.
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m22() <= 0)
        return false;
    const QRectF exact = transform.mapRect(target);
    const QRect device(QPoint(qRound(exact.left()), qRound(exact.top())),
                       QPoint(qRound(exact.right()) - 1, qRound(exact.bottom()) - 1));
    const QSize pixels = picture.size();
    const double scale = std::max(exact.width() / pixels.width(), exact.height() / pixels.height());
    if (device.isEmpty() || std::abs(scale - 1.0) >= 0.01 || device.width() > pixels.width() ||
        device.height() > pixels.height())
        return false;
    // What overhangs the rectangle is cropped evenly on both sides.
    const QPoint offset =
        QPoint((pixels.width() - device.width()) / 2, (pixels.height() - device.height()) / 2) - device.topLeft();
    auto& image = *static_cast<QImage*>(engine->paintDevice());
    // Only where the painter may draw: the system clip holds what is to be
    // repainted, without what lies under opaque widgets above.
    QRegion area = engine->systemClip();
    if (area.isEmpty())
        area = image.rect();
    area &= device & image.rect();
    for (const QRect& part : area) {
        if (!picture.paint(image, part.topLeft(), part.translated(offset)))
            return false;
    }
    return true;
}

void LiveVideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VideoPicture picture = m_player ? m_player->currentFrame() : VideoPicture();
    // Fill the picture's rectangle, cropping what overhangs, as the
    // picture's own proportions demand. The decoder already scaled the
    // picture to this size, so usually its pixels go straight in.
    const QRectF target = VideoGeometry::flipped(videoFrame(), QSizeF(size()));
    if (picture.isNull() || target.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (!target.contains(QRectF(rect())))
        painter.fillRect(rect(), Qt::black);
    if (!paintPictureInPlace(painter, picture, target)) {
        const QImage frame = picture.toImage();
        const double ratio = devicePixelRatioF();
        const double scale = std::max(target.width() * ratio / frame.width(), target.height() * ratio / frame.height());
        const bool samePixels = std::abs(scale - 1.0) < 0.01;
        // The part of the picture that lands in the rectangle, in its
        // pixels; at the same pixel size exactly the rectangle's pixels, so
        // the raster engine copies instead of resampling.
        const QSizeF visible = samePixels ? target.size() * ratio : target.size() * ratio / scale;
        const QRectF source(QPointF((frame.width() - visible.width()) / 2, (frame.height() - visible.height()) / 2),
                            visible);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !samePixels);
        painter.drawImage(target, frame, source);
    }

    if (m_framePending)
        noteFramePending();
}

void LiveVideoView::noteFramePending()
{
    m_framePending = false;
    m_player->notePictureDisplayed();
    // Report the first picture now rather than at the next poll.
    if (!m_hasNotifiedFirstFrame && m_firstFrameTimer.isActive())
        QMetaObject::invokeMethod(
            this, [this] { evaluateFirstPicture(false); }, Qt::QueuedConnection);
}
