#include "Views/Popup/PressableAccessible.h"

#include <QWidget>

PressableAccessible::PressableAccessible(QWidget* widget, QAccessible::Role role, std::function<void()> press)
    : QAccessibleWidget(widget, role)
    , m_press(std::move(press))
{
}

QStringList PressableAccessible::actionNames() const
{
    return {pressAction()};
}

void PressableAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction() && m_press && widget()->isEnabled()) {
        m_press();
    }
}
