#include "Views/Kit/KitLabel.h"

#include "Views/Kit/ThemeResolver.h"

#include <QPainter>

KitLabel::KitLabel(const QString& text, qreal pixelSize, const ThemeColor& colour, QFont::Weight weight,
                   QWidget* parent)
    : QLabel(parent)
{
    // Inside a button a label would take the button's text colour (the role
    // Qt pairs with its parent's background); the kit's colour is the window
    // text's.
    setForegroundRole(QPalette::WindowText);
    setTextFormat(Qt::PlainText);
    setFont(ThemeResolver::font(pixelSize, weight));
    setText(text);
    setColour(colour);
}

void KitLabel::setColour(const ThemeColor& colour)
{
    setColourSource([colour](const QWidget* widget) { return ThemeResolver::color(colour, widget); });
}

void KitLabel::setColourSource(ColourSource source)
{
    m_colour = std::move(source);
    update();
}

void KitLabel::setWrapping(bool on)
{
    setWordWrap(on);
    if (on) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
}

void KitLabel::setElideMiddle(bool on)
{
    setElide(on ? Qt::ElideMiddle : Qt::ElideNone);
}

void KitLabel::setElideTail(bool on)
{
    setElide(on ? Qt::ElideRight : Qt::ElideNone);
}

void KitLabel::setElide(Qt::TextElideMode mode)
{
    m_elide = mode;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
    update();
}

QColor KitLabel::currentColour() const
{
    return m_colour ? m_colour(this) : ThemeResolver::color(Tokens::fg, this);
}

QSize KitLabel::minimumSizeHint() const
{
    if (m_elide != Qt::ElideNone) {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
    }
    return QLabel::minimumSizeHint();
}

void KitLabel::paintEvent(QPaintEvent* event)
{
    const QColor colour = currentColour();
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette adjusted = palette();
        adjusted.setColor(QPalette::WindowText, colour);
        adjusted.setColor(QPalette::Text, colour);
        setPalette(adjusted);
    }
    if (m_elide == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(colour);
    painter.setFont(font());
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), m_elide, area.width());
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}
