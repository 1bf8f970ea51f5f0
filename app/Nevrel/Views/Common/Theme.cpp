/*
 * Turns stored colour values into Qt colours and fills a palette with them. A token is first
 * resolved to its light or dark value and then converted, so the palette and direct callers get
 * equal colours.
 */
#include "Views/Common/Theme.h"

#include "Views/Common/Tokens.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace Theme {

QColor color(const RGBA& value)
{
    // RGBA stores its alpha unclamped: 1.4 becomes 1 and -0.2 becomes 0 here, while NaN or
    // infinity counts as opaque.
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
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QPalette tokenPalette(bool dark, QPalette base)
{
    const auto colour = [&](const ThemeColor& token) { return color(token, dark); };
    // Without a colour group, setColor() sets the role for active, inactive and disabled widgets
    // alike; roles not named here keep what base had.
    base.setColor(QPalette::Window, colour(Tokens::win));
    base.setColor(QPalette::WindowText, colour(Tokens::fg));
    base.setColor(QPalette::Base, colour(Tokens::field));
    base.setColor(QPalette::AlternateBase, colour(Tokens::group));
    base.setColor(QPalette::Text, colour(Tokens::fg));
    base.setColor(QPalette::Button, colour(Tokens::bar));
    base.setColor(QPalette::ButtonText, colour(Tokens::fg));
    base.setColor(QPalette::Highlight, colour(Tokens::accent));
    base.setColor(QPalette::HighlightedText, Qt::white);
    base.setColor(QPalette::PlaceholderText, colour(Tokens::muted));
    base.setColor(QPalette::Mid, colour(Tokens::border));
    base.setColor(QPalette::Dark, colour(Tokens::chipBorder));
    return base;
}

} // namespace Theme
