#pragma once

#include "AppCore/Point.h"
#include "AppCore/Rect.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

// Conversion between the layout's screen space and Qt's global coordinates.
//
// The layout (popup sizes, stacks, miniature frames) works y-up with the
// origin at the bottom-left corner of the main screen. Qt's global
// coordinates are y-down with the origin at the top-left corner of the
// virtual desktop. The two differ only by a flip about the main screen's
// bottom edge, so each conversion takes the main screen's geometry (in Qt
// global coordinates, as `QScreen::geometry()` of the primary screen gives
// it) as its argument; nothing here asks the windowing system.
//
// Every window the application places goes through these functions.
class ScreenGeometry {
public:
    ScreenGeometry() = delete;

    // A layout rectangle as a Qt global rectangle (top-left origin).
    static QRectF toQt(const Rect& rect, const QRect& mainScreen);
    // A Qt global rectangle as a layout rectangle (bottom-left origin).
    static Rect fromQt(const QRectF& rect, const QRect& mainScreen);

    static QPointF toQt(const Point& point, const QRect& mainScreen);
    static Point fromQt(const QPointF& point, const QRect& mainScreen);

    // A layout rectangle rounded to whole pixels for a window frame: the
    // edges are rounded, so neighbouring rectangles stay neighbours.
    static QRect toQtFrame(const Rect& rect, const QRect& mainScreen);
};
