#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Theme.h"

#include "Views/Common/Tokens.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <cmath>

void ThemeResolver::setAppearance(QWidget* window, std::optional<bool> dark)
{
    if (window == nullptr) {
        return;
    }
    window->setProperty(appearanceProperty, dark ? QVariant(*dark) : QVariant());
    // Standard widgets inside (scroll bars, menus, alerts) follow as well.
    if (dark) {
        window->setPalette(Theme::tokenPalette(*dark, QApplication::palette()));
    } else {
        window->setPalette(QPalette());
    }
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        child->update();
    }
}

bool ThemeResolver::isDark(const QWidget* widget)
{
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        const QVariant pinned = current->property(appearanceProperty);
        if (pinned.isValid()) {
            return pinned.toBool();
        }
    }
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor ThemeResolver::toQColor(const RGBA& value)
{
    return Theme::color(value);
}

QColor ThemeResolver::color(const ThemeColor& token, const QWidget* widget)
{
    return toQColor(token.resolved(isDark(widget)));
}

QColor ThemeResolver::systemOrange(const QWidget* widget)
{
    return isDark(widget) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QColor ThemeResolver::systemRed(const QWidget* widget)
{
    return isDark(widget) ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

QFont ThemeResolver::font(qreal pixelSize, QFont::Weight weight)
{
    QFont result = QApplication::font();
    result.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    result.setWeight(weight);
    return result;
}

QFont ThemeResolver::monospaceFont(qreal pixelSize)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    return result;
}
