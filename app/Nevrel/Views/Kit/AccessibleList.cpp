#include "Views/Kit/AccessibleList.h"

#include "Views/Kit/KitAccessibility.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* listProperty = "kitList";
constexpr const char* itemProperty = "kitListItem";

} // namespace

void AccessibleList::markList(QWidget* list, const QString& name)
{
    if (list == nullptr) {
        return;
    }
    KitAccessibility::install();
    list->setProperty(listProperty, true);
    list->setAccessibleName(name);
}

void AccessibleList::markItem(QWidget* item)
{
    if (item == nullptr) {
        return;
    }
    KitAccessibility::install();
    item->setProperty(itemProperty, true);
}

bool AccessibleList::isList(const QWidget* widget)
{
    return widget != nullptr && widget->property(listProperty).toBool();
}

bool AccessibleList::isItem(const QWidget* widget)
{
    return widget != nullptr && widget->property(itemProperty).toBool();
}
