#include "Views/Kit/PopUpField.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

PopUpField::PopUpField(MenuRunner& menus, Binding<QVariant> selection, QList<Option> options, QWidget* parent)
    : QAbstractButton(parent)
    , m_menus(menus)
    , m_selection(std::move(selection))
    , m_options(std::move(options))
{
    setFont(ThemeResolver::font(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusRing::track(this, 6);
    connect(this, &QAbstractButton::clicked, this, &PopUpField::present);
    refresh();
}

std::optional<int> PopUpField::selectedIndex() const
{
    const QVariant current = m_selection.get();
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value == current) {
            return i;
        }
    }
    return std::nullopt;
}

QString PopUpField::currentTitle() const
{
    const auto index = selectedIndex();
    return index ? m_options[*index].title : QString();
}

void PopUpField::refresh()
{
    setAccessibleDescription(currentTitle());
    updateGeometry();
    update();
}

void PopUpField::setOptions(QList<Option> options)
{
    m_options = std::move(options);
    refresh();
}

void PopUpField::present()
{
    QStringList titles;
    for (const Option& option : m_options) {
        titles.append(option.title);
    }
    // The options as they were when the menu opened.
    const QList<Option> options = m_options;
    const QPointer<PopUpField> alive(this);
    MenuPresenter::popUp(m_menus, titles, selectedIndex(), this, [this, alive, options](int index) {
        // The owner may take the field away when it learns the choice: the
        // write runs on a copy of the binding and the field is looked at
        // again only while it is still there.
        const Binding<QVariant> selection = m_selection;
        selection.set(options[index].value);
        if (alive) {
            refresh();
        }
    });
}

QSize PopUpField::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal title = std::ceil(metrics.horizontalAdvance(currentTitle()));
    const qreal inner = currentTitle().isEmpty() ? 9 : title + 6 + 9;
    return {static_cast<int>(inner + 20), static_cast<int>(std::ceil(std::max<qreal>(metrics.height(), 9) + 6))};
}

void PopUpField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(KitPainter::opacity(isEnabled(), isDown()));
    const bool dark = ThemeResolver::isDark(this);
    KitPainter::fieldBackground(painter, rect(), 6, dark);
    const QColor colour = ThemeResolver::toQColor(Tokens::fg.resolved(dark));
    const QRectF inner = QRectF(rect()).adjusted(10, 3, -10, -3);
    painter.setPen(colour);
    painter.setFont(font());
    const QString title = currentTitle();
    painter.drawText(inner.adjusted(0, 0, -15, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
    const QPixmap chevron = TemplateIcons::pixmap(TemplateIcon::chevronUpDown, 9, colour, devicePixelRatioF());
    painter.drawPixmap(QPointF(inner.right() - 9, inner.center().y() - 4.5), chevron);
}
