#include "Views/Popup/PopupColors.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

QColor PopupColors::toQColor(const RGBA& value)
{
    QColor colour(value.red, value.green, value.blue);
    const double alpha = std::isfinite(value.alpha) ? std::clamp(value.alpha, 0.0, 1.0) : 1.0;
    colour.setAlphaF(float(alpha));
    return colour;
}

bool PopupColors::isDark(const QWidget* widget)
{
    const QPalette palette = widget != nullptr ? widget->palette() : QPalette();
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor PopupColors::resolve(const ThemeColor& token, const QWidget* widget)
{
    return toQColor(token.resolved(isDark(widget)));
}
