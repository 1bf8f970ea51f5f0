#include "Services/Popup/SlideGeometry.h"

SlideGeometry SlideGeometry::make(const QRectF& base, PopupAnchor::Horizontal side, const QRectF& screenFrame)
{
    const QRectF padded = base.adjusted(-padding, -padding, padding, padding);
    const bool leading = side == PopupAnchor::Horizontal::leading;
    QRectF strip;
    if (leading)
        strip = QRectF(screenFrame.left(), padded.top(), padded.right() - screenFrame.left(), padded.height());
    else
        strip = QRectF(padded.left(), padded.top(), screenFrame.right() - padded.left(), padded.height());
    const QRectF window = strip.intersected(screenFrame);

    SlideGeometry geometry;
    geometry.base = base;
    geometry.window = window;
    geometry.home = QPointF(base.left() - window.left(), base.top() - window.top());
    geometry.outside = QPointF(leading ? -(base.width() + padding) : window.width() + padding, geometry.home.y());
    return geometry;
}
