#include "Views/Kit/FocusScroll.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>

void FocusScroll::follow(QScrollArea* area)
{
    if (area != nullptr && area->findChild<FocusScroll*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        new FocusScroll(area);
    }
}

FocusScroll::FocusScroll(QScrollArea* area)
    : QObject(area)
    , m_area(area)
{
    // Focus events go to the control itself, never to its ancestors: only
    // the application sees them all.
    qApp->installEventFilter(this);
}

bool FocusScroll::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FocusIn || m_area == nullptr) {
        return false;
    }
    switch (static_cast<QFocusEvent*>(event)->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        break;
    default:
        return false;
    }
    auto* control = qobject_cast<QWidget*>(watched);
    QWidget* content = m_area->widget();
    if (control != nullptr && content != nullptr && content->isAncestorOf(control)) {
        m_area->ensureWidgetVisible(control);
    }
    return false;
}
