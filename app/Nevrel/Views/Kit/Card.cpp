#include "Views/Kit/Card.h"

#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>
#include <QVBoxLayout>

Card::Card(qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void Card::addRow(QWidget* row)
{
    m_rows->addWidget(row);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitPainter::fillRounded(painter, rect(), m_radius, ThemeResolver::color(Tokens::group, this));
    KitPainter::strokeInner(painter, rect(), m_radius, ThemeResolver::color(Tokens::border, this));
}
