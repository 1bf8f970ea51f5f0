/*
 * Arranges the leading views and up to three action buttons in a row and paints the capsule and
 * its shadow behind them. Each button is stored with its action, so a click goes to tapped(),
 * which looks up the entry by its button and hands both to `onAction` if that is set.
 */
#include "Views/Popup/ActionPillView.h"

#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

ActionPillView::ActionPillView(const QList<CameraAction>& actions, const QList<QWidget*>& leadingViews, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    // Each side adds 10 pixels for the shadow and 6 between the capsule's edge and its content, so
    // a row 34 pixels high makes a capsule of 46 in a widget of 66.
    layout->setContentsMargins(shadowMargin + 6, shadowMargin + 6, shadowMargin + 6, shadowMargin + 6);
    layout->setSpacing(8);
    // Keeps the widget at the size its content needs, whatever size a caller asks for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* view : leadingViews) {
        if (view != nullptr)
            layout->addWidget(view);
    }
    for (const CameraAction& action : actions.mid(0, maximumActions)) {
        auto* button = new CircleIconButton(iconName(action.icon), 16, 34, Tokens::pillBtn, Tokens::pillFg,
                                            action.title.trimmed(), this);
        connect(button, &QAbstractButton::clicked, this, [this, button] { tapped(button); });
        layout->addWidget(button);
        m_buttons.append({button, action});
    }
}

QString ActionPillView::iconName(ActionIcon icon)
{
    // Has no default, so a compiler that checks enum switches can point out a new icon; bolt
    // shares the fallback below.
    switch (icon) {
    case ActionIcon::door:
        return QStringLiteral("door");
    case ActionIcon::bulb:
        return QStringLiteral("bulb");
    case ActionIcon::house:
        return QStringLiteral("house");
    case ActionIcon::bolt:
        break;
    }
    return QStringLiteral("bolt");
}

void ActionPillView::tapped(CircleIconButton* sender)
{
    for (const Entry& entry : m_buttons) {
        if (entry.button == sender) {
            if (onAction)
                onAction(entry.action, entry.button);
            return;
        }
    }
}

void ActionPillView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    const qreal radius = capsule.height() / 2.0;
    painter.setPen(Qt::NoPen);
    // Four faint capsules, drawn from the largest to the smallest, overlap into a shadow that
    // darkens towards the capsule. All are shifted down by 4 pixels: the largest grows by 6 and so
    // reaches 10 below, exactly `shadowMargin`, but only 2 above.
    for (int step = 4; step >= 1; --step) {
        const qreal grow = step * 1.5;
        painter.setBrush(QColor(0, 0, 0, 12));
        painter.drawRoundedRect(capsule.adjusted(-grow, -grow + 4, grow, grow + 4), radius + grow, radius + grow);
    }
    painter.setBrush(PopupColors::resolve(Tokens::pill, this));
    painter.setPen(QPen(PopupColors::resolve(Tokens::pillRing, this), 1));
    painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

void ActionPillView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}
