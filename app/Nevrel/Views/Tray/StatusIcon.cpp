#include "Views/Tray/StatusIcon.h"

#include "Views/Common/IconSet.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"

#include <QPainter>

#include <cmath>

namespace StatusIcon {

QColor tint(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::connecting:
        return QColor(0xFF, 0xCC, 0x00);
    case ConnectionStatus::connected:
        return Theme::color(Tokens::statusGreen, false);
    case ConnectionStatus::disconnected:
    case ConnectionStatus::outdated:
        break;
    }
    return QColor(0xFF, 0x3B, 0x30);
}

QImage render(const QColor& tint, bool suppressedBadge, int side, const QString& glyph, const QString& badge)
{
    if (side <= 0 || !IconSet::has(glyph)) {
        return {};
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(0, 0, IconSet::pixmap(glyph, QSize(side, side), tint).toImage());
    if (suppressedBadge && IconSet::has(badge)) {
        // 0.58 of the icon, at the bottom right, pushed out by 2 and 1 points
        // of an 18-point icon (clipped at the image's edge).
        const double scale = side / 18.0;
        const int badgeSide = int(std::lround(0.58 * side));
        const QRect area(side - badgeSide + int(std::lround(2 * scale)), side - badgeSide + int(std::lround(1 * scale)),
                         badgeSide, badgeSide);
        painter.drawImage(area.topLeft(), IconSet::pixmap(badge, area.size(), badgeColour).toImage());
    }
    return image;
}

} // namespace StatusIcon
