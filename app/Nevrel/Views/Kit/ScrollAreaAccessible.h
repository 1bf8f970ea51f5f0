#pragma once

#include <QAccessibleWidget>
#include <QWidgetList>

class QAbstractScrollArea;

// The accessible side of a scroll area, as Qt tells it (its viewport, the
// scroll bars that show, the corner widget that shows), with each child
// asked for by its number checked against the children there are now. A
// screen reader asks for a child by a number it learned a moment before;
// a scroll bar that hid meanwhile (the page became shorter) leaves fewer,
// and Qt's own would read past its list then.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area);

    bool isValid() const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* child(int index) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QAbstractScrollArea* area() const;
    QWidgetList accessibleChildren() const;
};
