#include "Views/Kit/CardDivider.h"

#include "Views/Kit/ThemeResolver.h"

#include <QPainter>

CardDivider::CardDivider(const ThemeColor& colour, QWidget* parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeResolver::color(m_colour, this));
}
