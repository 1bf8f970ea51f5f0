#include "Views/Kit/TabOrder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

void TabOrder::followLayout(QWidget* page)
{
    if (page != nullptr && page->findChild<TabOrder*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        new TabOrder(page);
    }
}

TabOrder::TabOrder(QWidget* page)
    : QObject(page)
    , m_page(page)
{
    // Keys go to the control that has the focus, never to the page: only
    // the application sees them all.
    qApp->installEventFilter(this);
}

QList<QWidget*> TabOrder::readingOrder(QWidget* page)
{
    struct Place {
        QWidget* widget;
        QRect frame;
    };
    QList<Place> places;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisibleTo(page) || !widget->isEnabled() ||
            widget->focusProxy() != nullptr) {
            continue;
        }
        places.append({widget, QRect(widget->mapTo(page, QPoint(0, 0)), widget->size())});
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const Place& a, const Place& b) { return a.frame.top() < b.frame.top(); });
    // A row: whatever starts above the middle of the row's first control.
    QList<QWidget*> order;
    for (qsizetype start = 0; start < places.size();) {
        const int middle = places[start].frame.center().y();
        qsizetype end = start + 1;
        while (end < places.size() && places[end].frame.top() <= middle) {
            ++end;
        }
        std::stable_sort(places.begin() + start, places.begin() + end,
                         [](const Place& a, const Place& b) { return a.frame.left() < b.frame.left(); });
        for (qsizetype i = start; i < end; ++i) {
            order.append(places[i].widget);
        }
        start = end;
    }
    return order;
}

void TabOrder::sort()
{
    const QList<QWidget*> order = readingOrder(m_page);
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

bool TabOrder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || m_page == nullptr) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    const auto* control = qobject_cast<const QWidget*>(watched);
    if ((key != Qt::Key_Tab && key != Qt::Key_Backtab) || control == nullptr || control->window() != m_page->window()) {
        return false;
    }
    // Ordered before the key moves the focus, from inside the page or from
    // anywhere else in its window: the page's controls then stand in the
    // focus chain one after the other in reading order, so Tab from outside
    // comes to its first control (Shift+Tab to its last) in one step, and
    // nothing moves the focus again after it arrived.
    sort();
    return false;
}
