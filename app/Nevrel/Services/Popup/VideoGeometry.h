#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the picture of a live video view lies for a zoom, a pan and an
// optional crop. Everything here is in the view's y-up space: the origin is
// the bottom-left corner, y grows upwards, and a crop is given as fractions
// of the picture (x, y from the bottom, width, height). This is also the
// space saved zooms are stored in; the widget flips to screen coordinates
// only when it paints.
class VideoGeometry {
public:
    static constexpr double minimumScale = 1.0;
    static constexpr double maximumScale = 5.0;

    struct Layout {
        QRectF frame; // the picture's rectangle in the view
        QPointF baseOrigin; // its origin with zero pan
    };

    struct Zoom {
        double scale = 1.0;
        QPointF pan;
    };

    // A crop counts only when both its sides are above 0.
    static bool isUsableCrop(const std::optional<QRectF>& crop);

    static Layout layout(QSizeF view, double scale, QPointF pan, const std::optional<QRectF>& crop);

    // Keeps the picture covering the view: centred with room (s − 1)·W/2 to
    // either side without a crop, within [(1 − s)·W, 0] with one.
    static QPointF clampPan(QPointF pan, QSizeF view, double scale, const std::optional<QRectF>& crop);

    // Zooms to `requestedScale` (held to 1...5) so that the picture point
    // under `point` stays under it.
    static Zoom zoom(QSizeF view, double scale, QPointF pan, const std::optional<QRectF>& crop, double requestedScale,
                     QPointF point);

    // The pan that shows the same part of the picture after the view
    // changed from `from` to `to` (not clamped).
    static QPointF panAfterResize(QPointF pan, QSizeF from, QSizeF to);

    static double clampScale(double scale);

    // `rect` in y-up space as a rectangle in the widget's y-down space.
    static QRectF flipped(const QRectF& rect, QSizeF view);
};
