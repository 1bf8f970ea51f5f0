#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Tab through a page in the order a person reads it: row by row from the
// top, each row from the left, whatever order its parts were built in (a
// page that builds sections later would otherwise put them last). The
// order is taken from the page as it stands when Tab is pressed anywhere in
// its window, before the key moves the focus: Tab from outside lands on its
// first control (its last with Shift+Tab) in one step.
class TabOrder : public QObject {
    Q_OBJECT
public:
    // Follows the layout of `page` (a scroll area's content) for as long as
    // the page exists.
    static void followLayout(QWidget* page);

    // The controls of `page` that Tab stops at, in reading order.
    static QList<QWidget*> readingOrder(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TabOrder(QWidget* page);
    void sort();

    QPointer<QWidget> m_page;
};
