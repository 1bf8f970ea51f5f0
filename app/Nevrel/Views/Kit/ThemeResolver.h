#pragma once

#include "Views/Common/ThemeColor.h"

#include <QColor>
#include <QFont>

#include <optional>

class QWidget;

// Resolves design tokens for the widget they are drawn in. A window may pin
// its appearance (light or dark); otherwise the application palette decides:
// a dark window colour means the dark appearance. Tokens are resolved at
// every paint, so a window follows a change of appearance without rebuilding.
class ThemeResolver {
public:
    ThemeResolver() = delete;

    // Pins `window`'s appearance (dark true/false) or hands it back to the
    // application palette (nothing), and repaints it.
    static void setAppearance(QWidget* window, std::optional<bool> dark);
    static bool isDark(const QWidget* widget);

    static QColor toQColor(const RGBA& value);
    static QColor color(const ThemeColor& token, const QWidget* widget);

    // The fixed colours of status dots and error texts (the desktop's
    // orange and red, the same in both appearances).
    static QColor systemOrange(const QWidget* widget);
    static QColor systemRed(const QWidget* widget);

    // The application's UI font at `pixelSize` logical pixels.
    static QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont monospaceFont(qreal pixelSize);

    // The dynamic property on a window that pins its appearance.
    static constexpr const char* appearanceProperty = "nevrelDarkAppearance";
};
