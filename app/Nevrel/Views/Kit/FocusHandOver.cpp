#include "Views/Kit/FocusHandOver.h"

#include "Views/Kit/FocusRing.h"

#include <QApplication>
#include <QWidget>

FocusHandOver FocusHandOver::from(const QWidget* part)
{
    FocusHandOver held;
    QWidget* focused = QApplication::focusWidget();
    if (part != nullptr && focused != nullptr && part->isAncestorOf(focused)) {
        held.m_held = true;
        held.m_name = focused->objectName();
        held.m_ring = FocusRing::shows(focused);
    }
    return held;
}

bool FocusHandOver::to(QWidget* part) const
{
    if (part == nullptr || !m_held) {
        return false;
    }
    QWidget* again = m_name.isEmpty() ? nullptr : part->findChild<QWidget*>(m_name);
    if (again == nullptr || !again->isVisibleTo(part) || !again->isEnabled()) {
        again = nullptr;
        for (QWidget* each : part->findChildren<QWidget*>()) {
            if ((each->focusPolicy() & Qt::TabFocus) != 0 && each->isVisibleTo(part) && each->isEnabled()) {
                again = each;
                break;
            }
        }
    }
    if (again == nullptr) {
        return false;
    }
    again->setFocus(m_ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
    return true;
}
