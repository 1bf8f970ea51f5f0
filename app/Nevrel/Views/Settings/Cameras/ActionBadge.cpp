#include "Views/Settings/Cameras/ActionBadge.h"

#include "Views/Kit/KitPainter.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>

ActionBadge::ActionBadge(QWidget* parent)
    : QLabel(parent)
{
    setFont(ThemeResolver::font(10, QFont::Bold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ActionBadge::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ActionBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 10, metrics.height() + 4};
}

void ActionBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitPainter::fillRounded(painter, rect(), 4, ThemeResolver::color(Tokens::accSoft, this));
    painter.setPen(ThemeResolver::color(Tokens::accText, this));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
