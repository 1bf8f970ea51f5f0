#include "Views/Kit/SelectedState.h"

#include "Views/Kit/KitAccessibility.h"

#include <QAccessible>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* selectedProperty = "kitSelected";

} // namespace

void SelectedState::mark(QWidget* control, bool selected)
{
    if (control == nullptr) {
        return;
    }
    KitAccessibility::install();
    const QVariant before = control->property(selectedProperty);
    control->setProperty(selectedProperty, selected);
    if (before.isValid() && before.toBool() == selected) {
        return;
    }
    if (before.isValid() && QAccessible::isActive()) {
        tellChanged(QAccessible::queryAccessibleInterface(control));
    }
}

void SelectedState::tellChanged(QAccessibleInterface* control)
{
    if (control == nullptr || !QAccessible::isActive()) {
        return;
    }
    // Qt's bridge on the accessibility bus passes no state change of
    // "selected" on; it tells a selection event as that change, with the
    // state the control has now.
    QAccessibleEvent event(control, QAccessible::Selection);
    QAccessible::updateAccessibility(&event);
}

bool SelectedState::isMarked(const QWidget* control)
{
    return control != nullptr && control->property(selectedProperty).isValid();
}
