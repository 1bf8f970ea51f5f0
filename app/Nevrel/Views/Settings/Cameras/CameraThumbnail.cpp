#include "Views/Settings/Cameras/CameraThumbnail.h"

#include <QPainter>

CameraThumbnail::CameraThumbnail(qreal band, QWidget* parent)
    : StripePlaceholder(band, parent)
{
}

void CameraThumbnail::setCameraId(const QString& cameraId)
{
    if (cameraId != m_cameraId) {
        m_cameraId = cameraId;
        setPicture(QImage());
    }
}

void CameraThumbnail::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void CameraThumbnail::paintEvent(QPaintEvent* event)
{
    if (m_picture.isNull() || m_picture.width() <= 0 || m_picture.height() <= 0) {
        StripePlaceholder::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Aspect fill: the scale that covers the frame, centred.
    const qreal scale = std::max(width() / qreal(m_picture.width()), height() / qreal(m_picture.height()));
    const QSizeF drawn(m_picture.width() * scale, m_picture.height() * scale);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.setClipRect(rect());
    painter.drawImage(target, m_picture);
}
