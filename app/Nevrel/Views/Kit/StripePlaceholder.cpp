#include "Views/Kit/StripePlaceholder.h"

#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>

#include <cmath>

StripePlaceholder::StripePlaceholder(qreal band, QWidget* parent)
    : QWidget(parent)
    , m_band(band)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QList<QPolygonF> StripePlaceholder::stripes(qreal width, qreal height, qreal band)
{
    QList<QPolygonF> result;
    const qreal s = band * std::sqrt(2.0);
    if (!(s > 0) || s >= width + height) {
        return result;
    }
    for (qreal x = s; x < width + height; x += 2 * s) {
        result.append(QPolygonF(
            {QPointF(x, 0), QPointF(x + s, 0), QPointF(x + s - height, height), QPointF(x - height, height)}));
    }
    return result;
}

void StripePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeResolver::color(Tokens::stripeA, this));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeResolver::color(Tokens::stripeB, this));
    for (const QPolygonF& stripe : stripes(width(), height(), m_band)) {
        painter.drawPolygon(stripe, Qt::WindingFill);
    }
}
