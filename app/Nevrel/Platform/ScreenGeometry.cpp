#include "Platform/ScreenGeometry.h"

#include <cmath>

namespace {

// The main screen's bottom edge in Qt global coordinates: where layout y 0 lies.
double baseline(const QRect& mainScreen)
{
    return double(mainScreen.y()) + double(mainScreen.height());
}

} // namespace

QRectF ScreenGeometry::toQt(const Rect& rect, const QRect& mainScreen)
{
    return QRectF(double(mainScreen.x()) + rect.minX(), baseline(mainScreen) - rect.maxY(), rect.width(),
                  rect.height());
}

Rect ScreenGeometry::fromQt(const QRectF& rect, const QRect& mainScreen)
{
    return Rect(rect.x() - double(mainScreen.x()), baseline(mainScreen) - (rect.y() + rect.height()), rect.width(),
                rect.height());
}

QPointF ScreenGeometry::toQt(const Point& point, const QRect& mainScreen)
{
    return QPointF(double(mainScreen.x()) + point.x, baseline(mainScreen) - point.y);
}

Point ScreenGeometry::fromQt(const QPointF& point, const QRect& mainScreen)
{
    return Point{point.x() - double(mainScreen.x()), baseline(mainScreen) - point.y()};
}

QRect ScreenGeometry::toQtFrame(const Rect& rect, const QRect& mainScreen)
{
    const QRectF exact = toQt(rect, mainScreen);
    const int left = int(std::lround(exact.left()));
    const int top = int(std::lround(exact.top()));
    const int right = int(std::lround(exact.left() + exact.width()));
    const int bottom = int(std::lround(exact.top() + exact.height()));
    return QRect(left, top, right - left, bottom - top);
}
