#pragma once

#include <QPoint>

class QWidget;

// Turns the mouse wheel the way the window system does: the event goes to
// the widget under the pointer as a spontaneous event, so the application
// gives focus and passes an ignored wheel on to the parents as it does for
// a real mouse.
struct WheelTurn {
    // One wheel turn of `angle` (120 per notch, negative scrolls down) at
    // `point` in `window`; returns the widget that received it first.
    static QWidget* at(QWidget& window, QPoint point, int angle);
    // The same over the centre of `widget`.
    static QWidget* over(QWidget& widget, int angle);
};
