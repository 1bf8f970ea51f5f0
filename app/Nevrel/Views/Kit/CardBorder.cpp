#include "Views/Kit/CardBorder.h"

#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>

CardBorder::CardBorder(qreal radius, QWidget* card)
    : QWidget(card)
    , m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void CardBorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitPainter::strokeInner(painter, rect(), m_radius, ThemeResolver::color(Tokens::border, this));
}
