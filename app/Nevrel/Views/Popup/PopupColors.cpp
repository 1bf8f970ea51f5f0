#include "Views/Popup/PopupColors.h"

#include "Views/Common/Theme.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

QColor PopupColors::toQColor(const RGBA& value)
{
    return Theme::color(value);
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
