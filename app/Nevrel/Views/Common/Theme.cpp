#include "Views/Common/Theme.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace Theme {

QColor color(const RGBA& value)
{
    const double alpha = std::isfinite(value.alpha) ? std::clamp(value.alpha, 0.0, 1.0) : 1.0;
    QColor result(value.red, value.green, value.blue);
    result.setAlphaF(float(alpha));
    return result;
}

QColor color(const ThemeColor& token, bool dark)
{
    return color(token.resolved(dark));
}

bool systemIsDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

}  // namespace Theme
