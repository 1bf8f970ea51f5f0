#include "Views/Kit/SelectableAccessible.h"

#include "Views/Kit/AccessibleList.h"

#include <QAbstractButton>
#include <QVariant>

namespace {

QAccessible::Role roleOf(QWidget* widget)
{
    if (qobject_cast<QAbstractButton*>(widget) != nullptr) {
        return QAccessible::Button;
    }
    return AccessibleList::isItem(widget) ? QAccessible::ListItem : QAccessible::Client;
}

} // namespace

SelectableAccessible::SelectableAccessible(QWidget* widget)
    : QAccessibleWidget(widget, roleOf(widget))
{
}

QAccessible::State SelectableAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = widget()->property("kitSelected").toBool();
    return state;
}

QStringList SelectableAccessible::actionNames() const
{
    if (qobject_cast<QAbstractButton*>(widget()) != nullptr) {
        return {pressAction()};
    }
    return QAccessibleWidget::actionNames();
}

void SelectableAccessible::doAction(const QString& actionName)
{
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (button != nullptr && actionName == pressAction()) {
        if (button->isEnabled()) {
            button->click();
        }
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
