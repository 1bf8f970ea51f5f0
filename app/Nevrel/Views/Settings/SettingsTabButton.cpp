#include "Views/Settings/SettingsTabButton.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/SelectedState.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>

#include <cmath>

SettingsTabButton::SettingsTabButton(SettingsTab tab, QWidget* parent)
    : QAbstractButton(parent)
    , m_tab(tab)
{
    // Marked before the text is set: setting it already asks for the
    // button's accessible side.
    SelectedState::mark(this, false);
    setText(SettingsTabs::label(tab));
    setAccessibleName(text());
    setFont(ThemeResolver::font(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusRing::track(this, 7);
}

void SettingsTabButton::setSelected(bool selected)
{
    m_selected = selected;
    SelectedState::mark(this, selected);
    update();
}

QSize SettingsTabButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width = std::max<qreal>(std::ceil(metrics.horizontalAdvance(text())) + 20, 78);
    const qreal height = 5 + 20 + 3 + std::ceil(metrics.height()) + 5;
    return {static_cast<int>(width), static_cast<int>(height)};
}

void SettingsTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = ThemeResolver::isDark(this);
    if (m_selected) {
        KitPainter::fillRounded(painter, rect(), 7, ThemeResolver::toQColor(Tokens::tabOn.resolved(dark)));
    }
    const QColor colour = ThemeResolver::toQColor((m_selected ? Tokens::accText : Tokens::muted).resolved(dark));
    const QPixmap icon = TemplateIcons::pixmap(SettingsTabs::icon(m_tab), 20, colour, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 20) / 2.0, 5), icon);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(QRectF(0, 5 + 20 + 3, width(), height() - 5 - 20 - 3 - 5), Qt::AlignHCenter | Qt::AlignTop,
                     text());
}
