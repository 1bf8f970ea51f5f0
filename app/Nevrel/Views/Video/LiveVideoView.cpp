#include "Views/Video/LiveVideoView.h"

#include "Services/Popup/VideoGeometry.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

LiveVideoView::LiveVideoView(ConnectionRouter& router, TunnelController& tunnel, PlayerFactory playerFactory,
                             Timers& timers, QWidget* parent)
    : QWidget(parent)
    , m_stream(router, tunnel, std::move(playerFactory), timers)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_stream, &LiveStream::playerMade, this, &LiveVideoView::layoutVideo);
    connect(&m_stream, &LiveStream::frameAvailable, this, &LiveVideoView::frameAvailable);
    m_stream.setShowable(isInWindow());
}

LiveVideoView::~LiveVideoView() = default;

bool LiveVideoView::isInWindow() const
{
    return window() != this;
}

void LiveVideoView::frameAvailable()
{
    m_framePending = true;
    update();
    // The first picture of a shown view counts when it arrives: its report
    // is queued now, ahead of the paint just asked for (a paint request
    // waits behind queued calls), so the popup lets the picture through in
    // that same paint rather than in one more. A view that lies wholly
    // outside its window's shown area (a miniature's card waiting outside
    // to slide in) gets no paint until it moves in; its picture is ready
    // all the same, and the card waits for just that.
    if (m_stream.awaitsFirstPicture() && isVisible()) {
        m_framePending = false;
        m_stream.notePictureDisplayed(true);
    }
}

void LiveVideoView::stop()
{
    m_stream.stop();
    m_framePending = false;
    m_zoom.reset();
    layoutVideo();
}

// Zoom, pan and crop

QRectF LiveVideoView::videoFrame() const
{
    return m_zoom.frame(QSizeF(size()));
}

void LiveVideoView::setZoom(double scale, QPointF point)
{
    m_zoom.zoomTo(scale, point, QSizeF(size()));
    layoutVideo();
}

void LiveVideoView::applyCrop(std::optional<QRectF> crop)
{
    m_zoom.setCrop(crop);
    layoutVideo();
}

void LiveVideoView::applyZoom(double scale, QPointF pan)
{
    m_zoom.restore(scale, pan, QSizeF(size()));
    layoutVideo();
}

void LiveVideoView::pan(QPointF delta)
{
    if (m_zoom.panBy(delta, QSizeF(size())))
        layoutVideo();
}

void LiveVideoView::layoutVideo()
{
    m_zoom.fit(QSizeF(size()));
    if (VideoPlayer* player = m_stream.player()) {
        // The decoder scales each picture to the size it is drawn at.
        const QSizeF pixels = videoFrame().size() * devicePixelRatioF();
        player->setTargetSize(QSize(int(std::ceil(pixels.width())), int(std::ceil(pixels.height()))));
    }
    update();
}

// Qt events

bool LiveVideoView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        m_stream.setShowable(isInWindow());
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
    const VideoPlayer* player = m_stream.player();
    const VideoPicture picture = player != nullptr ? player->currentFrame() : VideoPicture();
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

    if (m_framePending) {
        m_framePending = false;
        m_stream.notePictureDisplayed(false);
    }
}
