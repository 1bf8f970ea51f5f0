#pragma once

#include <QObject>
#include <QPointer>

class QScrollArea;

// Keeps a control the keyboard gives the focus to in sight in its scroll
// area, also when the focus comes from outside the area (Tab from the tab
// bar or a list beside it), which the area itself does not follow. Focus
// from a click scrolls nothing: what is clicked is already in sight.
class FocusScroll : public QObject {
    Q_OBJECT
public:
    // Follows the focus inside `area` for as long as the area exists.
    static void follow(QScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusScroll(QScrollArea* area);

    QPointer<QScrollArea> m_area;
};
