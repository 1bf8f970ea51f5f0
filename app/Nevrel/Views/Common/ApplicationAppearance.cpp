#include "Views/Common/ApplicationAppearance.h"

#include "Views/Common/Theme.h"

#include "Views/Common/Tokens.h"

#include <QApplication>
#include <QPalette>

namespace ApplicationAppearance {

void apply(AppearanceMode mode)
{
    const std::optional<bool> dark = AppearanceModes::pinnedDark(mode);
    if (!dark) {
        // A palette without explicitly set roles hands every role back to
        // the desktop's theme.
        QApplication::setPalette(QPalette());
        return;
    }
    QPalette palette = Theme::tokenPalette(*dark, QPalette());
    // Disabled entries (the menu's status line) keep looking disabled.
    const QColor muted = Theme::color(Tokens::muted, *dark);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, muted);
    }
    // The style draws a disabled menu entry a second time, one pixel down
    // and right, in the light colour: on a dark menu the entry looks etched.
    if (*dark) {
        palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    }
    QApplication::setPalette(palette);
}

} // namespace ApplicationAppearance
