#include "Views/Kit/SliderAccessible.h"

#include "Views/Kit/Adjustable.h"

#include <QVariant>
#include <QWidget>

#include <cmath>

SliderAccessible::SliderAccessible(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Slider)
{
}

Adjustable* SliderAccessible::adjustable() const
{
    // Asked again each time: while the control is being destroyed it is a
    // plain widget already, and then there is nothing to tell.
    return dynamic_cast<Adjustable*>(widget());
}

void* SliderAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString SliderAccessible::text(QAccessible::Text t) const
{
    const Adjustable* control = adjustable();
    if (t == QAccessible::Value && control != nullptr) {
        return control->accessibleText();
    }
    return QAccessibleWidget::text(t);
}

QVariant SliderAccessible::currentValue() const
{
    const Adjustable* control = adjustable();
    return control != nullptr ? QVariant(control->accessibleNumber()) : QVariant();
}

void SliderAccessible::setCurrentValue(const QVariant& value)
{
    Adjustable* control = adjustable();
    bool number = false;
    const double wanted = value.toDouble(&number);
    if (control != nullptr && number && std::isfinite(wanted) && widget()->isEnabled()) {
        control->setAccessibleNumber(wanted);
    }
}

QVariant SliderAccessible::maximumValue() const
{
    const Adjustable* control = adjustable();
    return control != nullptr ? QVariant(control->accessibleMaximum()) : QVariant();
}

QVariant SliderAccessible::minimumValue() const
{
    const Adjustable* control = adjustable();
    return control != nullptr ? QVariant(control->accessibleMinimum()) : QVariant();
}

QVariant SliderAccessible::minimumStepSize() const
{
    const Adjustable* control = adjustable();
    return control != nullptr ? QVariant(control->accessibleStep()) : QVariant();
}

QStringList SliderAccessible::actionNames() const
{
    return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
}

void SliderAccessible::doAction(const QString& actionName)
{
    Adjustable* control = adjustable();
    if (actionName == increaseAction() || actionName == decreaseAction()) {
        if (control != nullptr && widget()->isEnabled()) {
            if (actionName == increaseAction()) {
                control->increment();
            } else {
                control->decrement();
            }
        }
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
