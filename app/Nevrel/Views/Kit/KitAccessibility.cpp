#include "Views/Kit/KitAccessibility.h"

#include "Views/Kit/AccessibleList.h"
#include "Views/Kit/Adjustable.h"
#include "Views/Kit/ListAccessible.h"
#include "Views/Kit/ScrollAreaAccessible.h"
#include "Views/Kit/SegmentedAccessible.h"
#include "Views/Kit/SelectableAccessible.h"
#include "Views/Kit/SelectedState.h"
#include "Views/Kit/SliderAccessible.h"
#include "Views/Kit/TokenSegmented.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

void KitAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&KitAccessibility::create);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface* KitAccessibility::create(const QString& className, QObject* object)
{
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String("TokenSegmented")) {
        return new SegmentedAccessible(static_cast<TokenSegmented*>(object));
    }
    // Asked for before Qt's own for these two, and after Qt's for a text
    // field or a list that is a scroll area too.
    if (className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea")) {
        return new ScrollAreaAccessible(static_cast<QAbstractScrollArea*>(object));
    }
    // Asked with the most derived class name first: what the kit makes of
    // its controls wins over what Qt would make of a base class.
    if (className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (dynamic_cast<Adjustable*>(object) != nullptr) {
        return new SliderAccessible(widget);
    }
    if (SelectedState::isMarked(widget)) {
        return new SelectableAccessible(widget);
    }
    if (AccessibleList::isList(widget)) {
        return new ListAccessible(widget);
    }
    if (AccessibleList::isItem(widget)) {
        return new QAccessibleWidget(widget, QAccessible::ListItem);
    }
    return nullptr;
}
