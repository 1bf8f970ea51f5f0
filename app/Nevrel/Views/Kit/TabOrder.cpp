#include "Views/Kit/TabOrder.h"

#include <QApplication>
#include <QFocusEvent>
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
    // Keys and focus go to the control itself, never to the page: only the
    // application sees them all.
    qApp->installEventFilter(this);
    // Told after the control that takes the focus has had its FocusIn: at
    // that FocusIn this still names the control that had it before.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { m_lastFocus = now; });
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

bool TabOrder::contains(const QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && m_page != nullptr && m_page->isAncestorOf(widget);
}

bool TabOrder::eventFilter(QObject* watched, QEvent* event)
{
    if (m_page == nullptr) {
        return false;
    }
    if (event->type() == QEvent::KeyPress && contains(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            sort();
        }
        return false;
    }
    if (event->type() != QEvent::FocusIn || !contains(watched) || contains(m_lastFocus.data())) {
        return false;
    }
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) {
        return false;
    }
    // Come in from outside: the page's first control (its last, going
    // back), in the order the page now reads.
    sort();
    const QList<QWidget*> order = readingOrder(m_page);
    if (order.isEmpty()) {
        return false;
    }
    QWidget* entry = reason == Qt::TabFocusReason ? order.first() : order.last();
    if (entry != watched) {
        // Once the focus has arrived: not from inside its own arrival.
        QMetaObject::invokeMethod(
            entry, [entry, reason] { entry->setFocus(reason); }, Qt::QueuedConnection);
    }
    return false;
}
