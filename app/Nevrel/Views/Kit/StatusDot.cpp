#include "Views/Kit/StatusDot.h"

#include <QPainter>

StatusDot::StatusDot(ColourSource colour, QWidget* parent)
    : QWidget(parent)
    , m_colour(std::move(colour))
{
    setFixedSize(8, 8);
}

void StatusDot::setColourSource(ColourSource colour)
{
    m_colour = std::move(colour);
    update();
}

QColor StatusDot::currentColour() const
{
    return m_colour ? m_colour(this) : QColor(Qt::transparent);
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentColour());
    painter.drawEllipse(QRectF(rect()));
}
