#include "Views/Settings/Appearance/Curve.h"

namespace LayoutPreview {

namespace {

struct ControlPoints {
    double x1;
    double y1;
    double x2;
};

ControlPoints controlPoints(Curve curve)
{
    switch (curve) {
    case Curve::ease:
        return {0.25, 0.1, 0.25};
    case Curve::easeIn:
        return {0.42, 0.0, 1.0};
    case Curve::easeOut:
        return {0.0, 0.0, 0.58};
    case Curve::easeInOut:
    case Curve::linear:
        break;
    }
    return {0.42, 0.0, 0.58};
}

} // namespace

double eased(Curve curve, double t)
{
    if (curve == Curve::linear) {
        return t;
    }
    const ControlPoints p = controlPoints(curve);
    double lo = 0.0;
    double hi = 1.0;
    double g = 0.5;
    for (int step = 0; step < 24; ++step) {
        g = (lo + hi) / 2.0;
        const double x = 3.0 * (1.0 - g) * (1.0 - g) * g * p.x1 + 3.0 * (1.0 - g) * g * g * p.x2 + g * g * g;
        if (t > x) {
            lo = g;
        } else {
            hi = g;
        }
    }
    return 3.0 * (1.0 - g) * (1.0 - g) * g * p.y1 + 3.0 * (1.0 - g) * g * g + g * g * g;
}

} // namespace LayoutPreview
