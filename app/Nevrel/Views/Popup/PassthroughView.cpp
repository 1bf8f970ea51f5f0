#include "Views/Popup/PassthroughView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

PassthroughView::PassthroughView(bool passesAll, QWidget* parent)
    : QWidget(parent)
    , m_passesAll(passesAll)
{
    if (m_passesAll)
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool PassthroughView::event(QEvent* event)
{
    if (m_passesAll || m_below == nullptr)
        return QWidget::event(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF local = m_below->mapFromGlobal(mouse->globalPosition());
        QMouseEvent copy(mouse->type(), local, mouse->scenePosition(), mouse->globalPosition(), mouse->button(),
                         mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        QCoreApplication::sendEvent(m_below, &copy);
        event->setAccepted(copy.isAccepted());
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF local = m_below->mapFromGlobal(wheel->globalPosition());
        QWheelEvent copy(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                         wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                         wheel->pointingDevice());
        QCoreApplication::sendEvent(m_below, &copy);
        event->setAccepted(copy.isAccepted());
        return true;
    }
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        const QPointF local = m_below->mapFromGlobal(gesture->globalPosition());
        QNativeGestureEvent copy(gesture->gestureType(), gesture->pointingDevice(), gesture->fingerCount(), local,
                                 gesture->scenePosition(), gesture->globalPosition(), gesture->value(),
                                 gesture->delta());
        QCoreApplication::sendEvent(m_below, &copy);
        event->setAccepted(copy.isAccepted());
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}
