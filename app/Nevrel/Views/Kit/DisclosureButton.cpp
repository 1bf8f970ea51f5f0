#include "Views/Kit/DisclosureButton.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>

#include <cmath>

DisclosureButton::DisclosureButton(const QString& title, Binding<bool> expanded, QWidget* parent)
    : QAbstractButton(parent)
    , m_expanded(std::move(expanded))
{
    setText(title);
    setAccessibleName(title);
    FocusRing::track(this, 4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_expanded.set(!m_expanded.get());
        refresh();
    });
}

void DisclosureButton::refresh()
{
    setAccessibleDescription(accessibleValue());
    updateGeometry();
    update();
}

QString DisclosureButton::accessibleValue() const
{
    return isExpanded() ? QStringLiteral("aufgeklappt") : QStringLiteral("zugeklappt");
}

QFont DisclosureButton::currentFont() const
{
    return ThemeResolver::font(12, isExpanded() ? QFont::DemiBold : QFont::Normal);
}

QSize DisclosureButton::sizeHint() const
{
    const QFontMetricsF metrics(currentFont());
    return {static_cast<int>(std::ceil(10 + 5 + metrics.horizontalAdvance(text()))),
            static_cast<int>(std::ceil(std::max<qreal>(10, metrics.height())))};
}

void DisclosureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.45);
    const QColor colour = ThemeResolver::color(isExpanded() ? Tokens::fg : Tokens::muted, this);
    const QPixmap chevron = TemplateIcons::pixmap(isExpanded() ? TemplateIcon::chevronDown : TemplateIcon::chevronRight,
                                                  10, colour, devicePixelRatioF());
    painter.drawPixmap(QPointF(0, (height() - 10) / 2.0), chevron);
    painter.setPen(colour);
    painter.setFont(currentFont());
    painter.drawText(QRectF(15, 0, width() - 15, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     text());
}
