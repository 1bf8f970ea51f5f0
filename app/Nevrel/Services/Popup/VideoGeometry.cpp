#include "Services/Popup/VideoGeometry.h"

#include <algorithm>
#include <cmath>

bool VideoGeometry::isUsableCrop(const std::optional<QRectF>& crop)
{
    return crop && crop->width() > 0 && crop->height() > 0;
}

double VideoGeometry::clampScale(double scale)
{
    if (std::isnan(scale))
        return minimumScale;
    return std::clamp(scale, minimumScale, maximumScale);
}

VideoGeometry::Layout VideoGeometry::layout(QSizeF view, double scale, QPointF pan, const std::optional<QRectF>& crop)
{
    const double width = view.width();
    const double height = view.height();
    Layout result;
    QSizeF size;
    if (isUsableCrop(crop)) {
        // The whole picture so large that the crop region fills the view at
        // scale 1.
        size = QSizeF(scale * width / crop->width(), scale * height / crop->height());
        result.baseOrigin = QPointF(-crop->x() * size.width(), -crop->y() * size.height());
    } else {
        size = QSizeF(scale * width, scale * height);
        result.baseOrigin = QPointF((width - size.width()) / 2, (height - size.height()) / 2);
    }
    result.frame = QRectF(result.baseOrigin + pan, size);
    return result;
}

QPointF VideoGeometry::clampPan(QPointF pan, QSizeF view, double scale, const std::optional<QRectF>& crop)
{
    const double width = view.width();
    const double height = view.height();
    if (isUsableCrop(crop)) {
        return QPointF(std::clamp(pan.x(), std::min(0.0, (1 - scale) * width), 0.0),
                       std::clamp(pan.y(), std::min(0.0, (1 - scale) * height), 0.0));
    }
    const double roomX = std::max(0.0, (scale - 1) * width / 2);
    const double roomY = std::max(0.0, (scale - 1) * height / 2);
    return QPointF(std::clamp(pan.x(), -roomX, roomX), std::clamp(pan.y(), -roomY, roomY));
}

VideoGeometry::Zoom VideoGeometry::zoom(QSizeF view, double scale, QPointF pan, const std::optional<QRectF>& crop,
                                        double requestedScale, QPointF point)
{
    const QRectF current = layout(view, scale, pan, crop).frame;
    const double relativeX = current.width() > 0 ? (point.x() - current.left()) / current.width() : 0.5;
    const double relativeY = current.height() > 0 ? (point.y() - current.top()) / current.height() : 0.5;

    Zoom result;
    result.scale = clampScale(requestedScale);
    const Layout unpanned = layout(view, result.scale, QPointF(), crop);
    const QSizeF size = unpanned.frame.size();
    const QPointF chosen(point.x() - size.width() * relativeX - unpanned.baseOrigin.x(),
                         point.y() - size.height() * relativeY - unpanned.baseOrigin.y());
    result.pan = clampPan(chosen, view, result.scale, crop);
    return result;
}

QPointF VideoGeometry::panAfterResize(QPointF pan, QSizeF from, QSizeF to)
{
    if (from.width() <= 0 || from.height() <= 0)
        return pan;
    return QPointF(pan.x() * to.width() / from.width(), pan.y() * to.height() / from.height());
}

QRectF VideoGeometry::flipped(const QRectF& rect, QSizeF view)
{
    // In y-up space QRectF::top() is the bottom edge (minY).
    return QRectF(rect.left(), view.height() - rect.top() - rect.height(), rect.width(), rect.height());
}
