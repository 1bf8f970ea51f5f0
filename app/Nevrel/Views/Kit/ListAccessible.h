#pragma once

#include <QAccessibleWidget>
#include <QList>

// The accessible side of a widget marked as a list (`AccessibleList`): a
// list whose children are its items in the order they are laid out, and
// nothing else it holds.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QWidget* list);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    QList<QWidget*> items() const;
};
