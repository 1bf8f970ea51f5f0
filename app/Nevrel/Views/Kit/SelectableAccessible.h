#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>

// The accessible side of a control marked with `SelectedState`: selectable,
// and selected while it is the chosen one. A button is a button whose press
// action clicks it; a row of a list (`AccessibleList`) is a list item.
class SelectableAccessible : public QAccessibleWidget {
public:
    explicit SelectableAccessible(QWidget* widget);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
};
