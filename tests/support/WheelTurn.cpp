#include "WheelTurn.h"

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

QWidget* WheelTurn::at(QWidget& window, QPoint point, int angle)
{
    QWidget* target = window.childAt(point);
    if (target == nullptr) {
        target = &window;
    }
    const QPoint global = window.mapToGlobal(point);
    QWheelEvent event(QPointF(target->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify() rather than sendEvent(): sendEvent marks every event as
    // coming from the program itself.
    qApp->notify(target, &event);
    return target;
}

QWidget* WheelTurn::over(QWidget& widget, int angle)
{
    QWidget* window = widget.window();
    return at(*window, widget.mapTo(window, widget.rect().center()), angle);
}
