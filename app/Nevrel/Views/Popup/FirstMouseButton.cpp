#include "Views/Popup/FirstMouseButton.h"

#include <QFontMetrics>
#include <QPainter>

FirstMouseButton::FirstMouseButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setMinimumWidth(72);
    setFixedHeight(24);
    setCursor(Qt::ArrowCursor);
}

QSize FirstMouseButton::sizeHint() const
{
    return {std::max(72, QFontMetrics(font()).horizontalAdvance(text()) + 20), 24};
}

void FirstMouseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isDown() ? 180 : int(0.55 * 255)));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
