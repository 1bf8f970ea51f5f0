#include "Views/Popup/PopupRingView.h"

#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QPainter>
#include <QPainterPath>

PopupRingView::PopupRingView(bool rounded, QWidget* parent)
    : QWidget(parent)
    , m_rounded(rounded)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PopupRingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const qreal radius = m_rounded ? cornerRadius : 0.0;
    if (m_rounded) {
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(bounds);
        outside.addRoundedRect(bounds, radius, radius);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(outside, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setPen(QPen(PopupColors::light(Tokens::popupRing), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
