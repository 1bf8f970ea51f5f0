#pragma once

#include "Views/Common/ThemeColor.h"

#include <QColor>

class QWidget;

// Design tokens as Qt colours for the popup views. The appearance in effect
// is the widget's palette: a dark window colour means the dark appearance,
// so views that resolve their colours while painting follow a change of
// the application palette on their next repaint.
class PopupColors {
public:
    PopupColors() = delete;

    static QColor toQColor(const RGBA& value);
    static bool isDark(const QWidget* widget);
    // The token's colour under the widget's appearance.
    static QColor resolve(const ThemeColor& token, const QWidget* widget);
    // The token's light value, for views that look the same in both.
    static QColor light(const ThemeColor& token) { return toQColor(token.light); }
};
