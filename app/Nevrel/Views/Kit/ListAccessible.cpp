#include "Views/Kit/ListAccessible.h"

#include "Views/Kit/AccessibleList.h"

#include <QLayout>

ListAccessible::ListAccessible(QWidget* list)
    : QAccessibleWidget(list, QAccessible::List)
{
}

QList<QWidget*> ListAccessible::items() const
{
    // The layout's order is the order on the screen: rows that moved keep
    // their place among the list's children.
    QList<QWidget*> found;
    if (const QLayout* layout = widget()->layout()) {
        for (int index = 0; index < layout->count(); ++index) {
            QWidget* each = layout->itemAt(index)->widget();
            if (each != nullptr && AccessibleList::isItem(each)) {
                found.append(each);
            }
        }
        return found;
    }
    for (QObject* child : widget()->children()) {
        auto* each = qobject_cast<QWidget*>(child);
        if (each != nullptr && !each->isWindow() && AccessibleList::isItem(each)) {
            found.append(each);
        }
    }
    return found;
}

int ListAccessible::childCount() const
{
    return static_cast<int>(items().size());
}

QAccessibleInterface* ListAccessible::child(int index) const
{
    const QList<QWidget*> listed = items();
    if (index < 0 || index >= listed.size()) {
        return nullptr;
    }
    return QAccessible::queryAccessibleInterface(listed.at(index));
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (child == nullptr || !child->object() || !child->object()->isWidgetType()) {
        return -1;
    }
    return static_cast<int>(items().indexOf(static_cast<QWidget*>(child->object())));
}
