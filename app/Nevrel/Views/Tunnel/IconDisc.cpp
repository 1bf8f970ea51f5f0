/*
 * Paints a filled circle over the whole fixed square and draws the icon in its middle, resolving
 * both colours at each paint.
 */
#include "Views/Tunnel/IconDisc.h"

#include "Views/Kit/ThemeResolver.h"

#include <QPainter>

IconDisc::IconDisc(TemplateIcon icon, int side, int iconSide, const ThemeColor& fill, std::optional<ThemeColor> tint,
                   QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_iconSide(iconSide)
    , m_fill(fill)
    , m_tint(tint)
{
    setFixedSize(side, side);
}

void IconDisc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeResolver::color(m_fill, this));
    painter.drawEllipse(rect());
    const QColor tint = m_tint ? ThemeResolver::color(*m_tint, this) : QColor(Qt::white);
    // The same inset serves both axes because the widget is square: side 64 with icon 30 gives (64
    // - 30) / 2 = 17.
    const int inset = (width() - m_iconSide) / 2;
    painter.drawPixmap(inset, inset, TemplateIcons::pixmap(m_icon, m_iconSide, tint, devicePixelRatioF()));
}
