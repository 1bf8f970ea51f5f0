#include "Views/Kit/ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

ScrollAreaAccessible::ScrollAreaAccessible(QAbstractScrollArea* area)
    : QAccessibleWidget(area, QAccessible::Client)
{
}

QAbstractScrollArea* ScrollAreaAccessible::area() const
{
    return static_cast<QAbstractScrollArea*>(object());
}

bool ScrollAreaAccessible::isValid() const
{
    return QAccessibleWidget::isValid() && area() != nullptr;
}

QWidgetList ScrollAreaAccessible::accessibleChildren() const
{
    QWidgetList children;
    if (QWidget* viewport = area()->viewport()) {
        children.append(viewport);
    }
    // A scroll bar is told by its container, as Qt tells it.
    for (QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
        if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr) {
            children.append(bar->parentWidget());
        }
    }
    QWidget* corner = area()->cornerWidget();
    if (corner != nullptr && corner->isVisible()) {
        children.append(corner);
    }
    return children;
}

int ScrollAreaAccessible::childCount() const
{
    return static_cast<int>(accessibleChildren().size());
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (child == nullptr || !child->object() || !child->object()->isWidgetType()) {
        return -1;
    }
    return static_cast<int>(accessibleChildren().indexOf(static_cast<QWidget*>(child->object())));
}

QAccessibleInterface* ScrollAreaAccessible::child(int index) const
{
    const QWidgetList children = accessibleChildren();
    if (index < 0 || index >= children.size()) {
        return nullptr;
    }
    return QAccessible::queryAccessibleInterface(children.at(index));
}

QAccessibleInterface* ScrollAreaAccessible::childAt(int x, int y) const
{
    if (!area()->isVisible()) {
        return nullptr;
    }
    for (QWidget* child : accessibleChildren()) {
        if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(x, y)) {
            return QAccessible::queryAccessibleInterface(child);
        }
    }
    return nullptr;
}
