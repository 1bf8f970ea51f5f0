#pragma once

#include "AppCore/PopupAnchor.h"

#include <QPointF>
#include <QRectF>

// Where a miniature's window and card stand while the card slides in from
// the screen edge or out to it. Works in one coordinate space for all
// rectangles (the popup passes Qt global coordinates).
struct SlideGeometry {
    // The card's rectangle on the screen (the window before the slide).
    QRectF base;
    // The widened window: from the screen edge to the card plus a margin.
    QRectF window;
    // The card's origin inside the window that puts it exactly at `base`.
    QPointF home;
    // The card's origin inside the window fully beyond the screen edge.
    QPointF outside;

    static constexpr double padding = 16.0;

    // `side` leading is the left screen edge, anything else the right one.
    static SlideGeometry make(const QRectF& base, PopupAnchor::Horizontal side, const QRectF& screenFrame);
};
