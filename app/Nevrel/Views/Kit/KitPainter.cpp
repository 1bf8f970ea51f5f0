#include "Views/Kit/KitPainter.h"

#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>

void KitPainter::fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void KitPainter::strokeInner(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2.0;
    const qreal inner = std::max<qreal>(radius - half, 0);
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), inner, inner);
    painter.restore();
}

void KitPainter::fieldBackground(QPainter& painter, const QRectF& rect, qreal radius, bool dark)
{
    fillRounded(painter, rect, radius, ThemeResolver::toQColor(Tokens::field.resolved(dark)));
    strokeInner(painter, rect, radius, ThemeResolver::toQColor(Tokens::chipBorder.resolved(dark)));
}

void KitPainter::editingBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& accent)
{
    QColor ring = accent;
    ring.setAlphaF(0.6);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

qreal KitPainter::opacity(bool enabled, bool pressed)
{
    if (!enabled) {
        return 0.45;
    }
    return pressed ? 0.7 : 1.0;
}
