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
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(control, changed);
        QAccessible::updateAccessibility(&event);
    }
}

bool SelectedState::isMarked(const QWidget* control)
{
    return control != nullptr && control->property(selectedProperty).isValid();
}
