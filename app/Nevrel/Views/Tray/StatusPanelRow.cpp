#include "Views/Tray/StatusPanelRow.h"

#include <QCursor>
#include <QPainter>

StatusPanelRow::StatusPanelRow(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
}

bool StatusPanelRow::isLit() const
{
    return isEnabled() && isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

void StatusPanelRow::paintEvent(QPaintEvent* event)
{
    if (isLit()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128, 31));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QPushButton::paintEvent(event);
}
