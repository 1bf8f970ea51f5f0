#include "Views/Kit/KitButton.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

KitButton::KitButton(Look look, const QString& title, qreal fontSize, qreal vertical, qreal horizontal,
                     ThemeColor colour, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
    , m_vertical(vertical)
    , m_horizontal(horizontal)
    , m_colour(colour)
{
    setText(title);
    QFont font =
        ThemeResolver::font(fontSize, look == Look::accent || look == Look::soft ? QFont::DemiBold : QFont::Normal);
    font.setUnderline(look == Look::link);
    setFont(font);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this, look == Look::soft ? 7 : look == Look::link ? 3 : 6);
    setSizePolicy(look == Look::soft ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

KitButton* KitButton::field(const QString& title, qreal fontSize, qreal vertical, qreal horizontal, QWidget* parent)
{
    return new KitButton(Look::field, title, fontSize, vertical, horizontal, Tokens::fg, parent);
}

KitButton* KitButton::accent(const QString& title, qreal fontSize, qreal vertical, qreal horizontal, QWidget* parent)
{
    return new KitButton(Look::accent, title, fontSize, vertical, horizontal, Tokens::white, parent);
}

KitButton* KitButton::soft(const QString& title, QWidget* parent)
{
    return new KitButton(Look::soft, title, 12, 6, 0, Tokens::accText, parent);
}

KitButton* KitButton::link(const QString& title, const ThemeColor& colour, qreal fontSize, QWidget* parent)
{
    return new KitButton(Look::link, title, fontSize, 0, 0, colour, parent);
}

qreal KitButton::drawnOpacity() const
{
    return KitPainter::opacity(isEnabled(), isDown());
}

QSize KitButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal textWidth = std::ceil(metrics.horizontalAdvance(text()));
    const qreal textHeight = std::ceil(metrics.height());
    return {static_cast<int>(textWidth + 2 * m_horizontal), static_cast<int>(textHeight + 2 * m_vertical)};
}

void KitButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(drawnOpacity());
    const bool dark = ThemeResolver::isDark(this);
    const QRectF area = rect();
    QColor textColour = ThemeResolver::toQColor(m_colour.resolved(dark));
    switch (m_look) {
    case Look::field:
        KitPainter::fieldBackground(painter, area, 6, dark);
        break;
    case Look::accent:
        KitPainter::fillRounded(painter, area, 6, ThemeResolver::toQColor(Tokens::accent.resolved(dark)));
        textColour = Qt::white;
        break;
    case Look::soft:
        KitPainter::fillRounded(painter, area, 7, ThemeResolver::toQColor(Tokens::accSoft.resolved(dark)));
        break;
    case Look::link:
        break;
    }
    painter.setPen(textColour);
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void KitButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_look == Look::link && enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat()) {
            click();
        }
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
