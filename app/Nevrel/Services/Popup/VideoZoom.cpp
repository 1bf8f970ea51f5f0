#include "Services/Popup/VideoZoom.h"

#include "Services/Popup/VideoGeometry.h"

QRectF VideoZoom::frame(QSizeF view) const
{
    return VideoGeometry::layout(view, m_scale, m_pan, m_crop).frame;
}

void VideoZoom::zoomTo(double scale, QPointF point, QSizeF view)
{
    const VideoGeometry::Zoom zoom = VideoGeometry::zoom(view, m_scale, m_pan, m_crop, scale, point);
    m_scale = zoom.scale;
    m_pan = zoom.pan;
}

void VideoZoom::restore(double scale, QPointF pan, QSizeF view)
{
    m_scale = VideoGeometry::clampScale(scale);
    m_pan = VideoGeometry::clampPan(pan, view, m_scale, m_crop);
}

bool VideoZoom::panBy(QPointF delta, QSizeF view)
{
    if (!isZoomedIn())
        return false;
    m_pan = VideoGeometry::clampPan(m_pan + delta, view, m_scale, m_crop);
    return true;
}

void VideoZoom::setCrop(std::optional<QRectF> crop)
{
    m_crop = crop;
}

void VideoZoom::fit(QSizeF view)
{
    if (m_keepsViewportOnResize && m_fittedSize.width() > 0 && m_fittedSize.height() > 0 && view != m_fittedSize)
        m_pan =
            VideoGeometry::clampPan(VideoGeometry::panAfterResize(m_pan, m_fittedSize, view), view, m_scale, m_crop);
    m_fittedSize = view;
}

void VideoZoom::reset()
{
    m_scale = 1.0;
    m_pan = QPointF();
}
