#include "Views/Popup/PopupMenuRow.h"

#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

PopupMenuRow::PopupMenuRow(QWidget* parent)
    : QWidget(parent)
{
}

void PopupMenuRow::setHovering(bool hovering)
{
    m_hovering = hovering;
    hoverChanged();
    update();
}

void PopupMenuRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PopupColors::resolve(Tokens::accent, this));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
}

void PopupMenuRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void PopupMenuRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void PopupMenuRow::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void PopupMenuRow::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void PopupMenuRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}
