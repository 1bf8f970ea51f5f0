#include "Services/Popup/MiniatureMotion.h"

#include <QPointF>

namespace {

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1.0, 1.0));
    return curve;
}

} // namespace

const QEasingCurve& MiniatureMotion::slideIn()
{
    static const QEasingCurve curve = bezier({0.2, 0.8}, {0.25, 1.0});
    return curve;
}

const QEasingCurve& MiniatureMotion::slideOut()
{
    static const QEasingCurve curve = bezier({0.55, 0.0}, {0.8, 0.3});
    return curve;
}

const QEasingCurve& MiniatureMotion::move()
{
    static const QEasingCurve curve = bezier({0.42, 0.0}, {0.58, 1.0});
    return curve;
}

Rect MiniatureMotion::panelFrame(const Rect& windowFrame)
{
    return windowFrame.insetBy(-panelOutset, -panelOutset);
}

bool MiniatureMotion::contains(const Rect& frame, double x, double y)
{
    return x >= frame.minX() && x < frame.maxX() && y >= frame.minY() && y < frame.maxY();
}

bool MiniatureMotion::animatesPlacement(bool instant, bool reduceMotion, bool windowVisible, const Rect& current,
                                        const Rect& target)
{
    return !instant && !reduceMotion && windowVisible && current != target;
}

double MiniatureMotion::volumeRampFor(VolumeMoment moment, bool reduceMotion)
{
    switch (moment) {
    case VolumeMoment::added:
    case VolumeMoment::settingChanged:
        return 0.0;
    case VolumeMoment::expandedBefore:
        return volumeRamp;
    case VolumeMoment::expanding:
    case VolumeMoment::collapsing:
        return reduceMotion ? 0.0 : volumeRamp;
    }
    return 0.0;
}
