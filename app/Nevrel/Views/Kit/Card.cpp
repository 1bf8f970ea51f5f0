#include "Views/Kit/Card.h"

#include "Views/Kit/CardBorder.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QChildEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Card::Card(qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_rows(new QVBoxLayout(this))
{
    m_border = new CardBorder(radius, this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void Card::addRow(QWidget* row)
{
    m_rows->addWidget(row);
}

QRegion Card::shape(QSize size, qreal radius)
{
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0) {
        return {};
    }
    const qreal r = std::min({radius, width / 2.0, height / 2.0});
    if (r <= 0) {
        return QRegion(0, 0, width, height);
    }
    const int band = static_cast<int>(std::ceil(r));
    QRegion region(0, band, width, std::max(height - 2 * band, 0));
    for (int y = 0; y < band; ++y) {
        // The row's edge nearer the middle is where the arc reaches out
        // furthest; a pixel the arc touches at all is kept.
        const qreal depth = std::min<qreal>(y + 1, r);
        const qreal off = r - std::sqrt(std::max<qreal>(r * r - (r - depth) * (r - depth), 0));
        const int inset = static_cast<int>(std::floor(off));
        const int span = std::max(width - 2 * inset, 0);
        region += QRect(inset, y, span, 1);
        region += QRect(inset, height - 1 - y, span, 1);
    }
    return region;
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitPainter::fillRounded(painter, rect(), m_radius, ThemeResolver::color(Tokens::group, this));
}

void Card::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rows cannot draw over the round corners.
    setMask(shape(size(), m_radius));
    m_border->setGeometry(rect());
}

void Card::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // A widget that comes later is stacked on top: the border goes back
    // over it.
    if (event->added() && event->child()->isWidgetType() && event->child() != m_border && m_border != nullptr) {
        m_border->raise();
    }
}
