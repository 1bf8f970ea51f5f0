#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The zoom, pan and crop of a live picture in its view, in the view's y-up
// space (see VideoGeometry), held so that the picture always covers the
// view. The view passes its size to each change.
class VideoZoom {
public:
    // Above this scale the picture counts as zoomed in: it pans, and a
    // click on it no longer closes its popup.
    static constexpr double zoomedInAbove = 1.001;

    double scale() const { return m_scale; }
    QPointF pan() const { return m_pan; }
    const std::optional<QRectF>& crop() const { return m_crop; }
    bool isZoomedIn() const { return m_scale > zoomedInAbove; }

    // A view that grows or shrinks shows the same part of the picture
    // (a miniature that expands), instead of keeping its pan in points.
    bool keepsViewportOnResize() const { return m_keepsViewportOnResize; }
    void setKeepsViewportOnResize(bool keeps) { m_keepsViewportOnResize = keeps; }

    // The picture's rectangle in a view of that size.
    QRectF frame(QSizeF view) const;

    // Zooms to `scale` (held to 1...5) so that the picture point under
    // `point` stays under it.
    void zoomTo(double scale, QPointF point, QSizeF view);
    // Takes a saved zoom, held to what the view allows.
    void restore(double scale, QPointF pan, QSizeF view);
    // Moves a zoomed-in picture; false (nothing moved) at scale 1.
    bool panBy(QPointF delta, QSizeF view);
    void setCrop(std::optional<QRectF> crop);
    // The view has this size now.
    void fit(QSizeF view);
    // Back to scale 1 without pan; the crop stays.
    void reset();

private:
    double m_scale = 1.0;
    QPointF m_pan;
    std::optional<QRectF> m_crop;
    bool m_keepsViewportOnResize = false;
    QSizeF m_fittedSize;
};
