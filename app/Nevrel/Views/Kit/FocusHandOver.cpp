#include "Views/Kit/FocusHandOver.h"

#include "Views/Kit/FocusRing.h"

#include <QApplication>
#include <QWidget>

FocusHandOver FocusHandOver::from(const QWidget* part)
{
    FocusHandOver held;
    QWidget* focused = QApplication::focusWidget();
    if (part != nullptr && focused != nullptr && part->isAncestorOf(focused)) {
        held.m_name = focused->objectName();
        held.m_ring = FocusRing::shows(focused);
    }
    return held;
}

bool FocusHandOver::to(QWidget* part) const
{
    if (part == nullptr || m_name.isEmpty()) {
        return false;
    }
    auto* again = part->findChild<QWidget*>(m_name);
    if (again == nullptr) {
        return false;
    }
    again->setFocus(m_ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
    return true;
}
