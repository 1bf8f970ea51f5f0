#include "Views/Settings/Cameras/ActionIconTile.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>

ActionIconTile::ActionIconTile(ActionIcon icon, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setCheckable(true);
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(spokenName(icon));
    setObjectName(ActionIcons::rawValue(icon));
    FocusRing::track(this, 7);
}

QString ActionIconTile::spokenName(ActionIcon icon)
{
    switch (icon) {
    case ActionIcon::door:
        return QStringLiteral("Tür");
    case ActionIcon::bulb:
        return QStringLiteral("Licht");
    case ActionIcon::house:
        return QStringLiteral("Haus");
    case ActionIcon::bolt:
        return QStringLiteral("Blitz");
    }
    return {};
}

void ActionIconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(KitPainter::opacity(isEnabled(), isDown()));
    const bool on = isChecked();
    KitPainter::fillRounded(painter, rect(), 7, ThemeResolver::color(on ? Tokens::accent : Tokens::btn2, this));
    const QColor tint = on ? QColor(Qt::white) : ThemeResolver::color(Tokens::fg, this);
    const auto icon = TemplateIcons::actionIcon(static_cast<int>(m_icon));
    if (icon) {
        const QPixmap pixmap = TemplateIcons::pixmap(*icon, 16, tint, devicePixelRatioF());
        painter.drawPixmap(QRect(7, 7, 16, 16), pixmap);
    }
}
