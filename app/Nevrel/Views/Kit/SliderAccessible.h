#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class Adjustable;

// A hand-made slider as a screen reader is told of it: a slider named by
// its label, its value the number in the unit the person sees (the text
// shown for it as its description and its value text), set through the
// value or stepped with the increase and decrease actions.
class SliderAccessible
    : public QAccessibleWidget
    , public QAccessibleValueInterface {
public:
    explicit SliderAccessible(QWidget* widget);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    // The control while it is whole (not while it is being destroyed).
    Adjustable* adjustable() const;
};
