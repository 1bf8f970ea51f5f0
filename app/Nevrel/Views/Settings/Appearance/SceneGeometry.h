#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QPainterPath;
class ShadowCache;

namespace LayoutPreview {

// Draws one frame of the layout preview onto a canvas of `size` (origin
// top left, y down; u and v are one percent of its width and height). Only
// the positions of popups, the hover bar and the pointer are mirrored; the
// desktop and what is inside a popup never are. Every operation that clips
// or changes opacity or transforms restores the painter before it returns.
class SceneGeometry {
public:
    // `shadows` (none: blurred anew each time) keeps the popup shadows.
    SceneGeometry(QSizeF size, bool mirrored, ShadowCache* shadows = nullptr);

    double u() const { return m_size.width() / 100.0; }
    double v() const { return m_size.height() / 100.0; }

    void drawDesktop(QPainter& painter) const;
    void drawMenuBar(QPainter& painter) const;
    void drawBackgroundWindow(QPainter& painter) const;
    // At loop time `t` (percent).
    void drawMiniatures(QPainter& painter, double t) const;
    void drawFullPopups(QPainter& painter, double t) const;
    void drawPopup(QPainter& painter, const QRectF& rect, double overlayOpacity) const;
    void drawOverlays(QPainter& painter, const QRectF& rect) const;
    // The arrow pointer with its tip box's top-left corner at `point`.
    void drawCursor(QPainter& painter, QPointF point) const;

    // A rectangle whose top corners are quarter ellipses with radii (a·w,
    // a·h) and bottom ones with (b·w, b·h).
    static QPainterPath ellipticRoundedRect(const QRectF& rect, double top, double bottom);

    // Where things are (after mirroring), for drawing and for tests.
    // The unmirrored x of a popup of width `width` shifted by `shift` percent.
    double popupX(double width, double shift) const;
    QRectF mirroredRect(const QRectF& rect) const;
    QPointF mirroredPoint(QPointF point) const;
    QRectF secondMiniatureRect(double t) const;
    QPointF cursorPoint(double t) const;
    QRectF hoverBarRect() const;

private:
    QSizeF m_size;
    bool m_mirrored;
    ShadowCache* m_shadows;
};

} // namespace LayoutPreview
