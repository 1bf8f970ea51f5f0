/*
 * Turns Qt's mouse, wheel and pinch events into the callbacks its owner has set; each callback may
 * be empty and is tested before the call. A left press stores its point, moves beyond the
 * threshold turn it into a drag, and the release reports a click only if no drag began. The
 * pointer's presence comes from the view's own enter event and from an event filter on the
 * top-level window, and both end in setPointerInside. Leaving is taken from the window alone.
 */
#include "Views/Popup/ClickCatchingView.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// Ctrl+wheel pinches where the platform sends no pinch gesture: one notch
// (120 eighths of a degree) zooms like a 10 % pinch.
constexpr double pinchPerNotch = 0.1;
// A wheel notch scrolls 10 points (the zoom's 1.1 per notch).
constexpr double pointsPerNotch = 10.0;

} // namespace

ClickCatchingView::ClickCatchingView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves arrive only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    watchWindow();
}

void ClickCatchingView::watchWindow()
{
    QWidget* top = window();
    // Runs on every show and parent change, so an unchanged window is left alone. A view that is
    // its own window needs no filter on itself.
    if (top == m_watchedWindow || top == this)
        return;
    if (m_watchedWindow != nullptr)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    m_watchedWindow->installEventFilter(this);
}

void ClickCatchingView::setPointerInside(bool inside)
{
    // One entry can be seen both by the view and by the window's filter; the owner must hear of it
    // once.
    if (inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    if (inside) {
        if (onMouseEnter)
            onMouseEnter();
    } else if (onMouseExit) {
        onMouseExit();
    }
}

bool ClickCatchingView::coversScreenPoint(const QPoint& point) const
{
    const QWidget* top = window();
    // Adds the view's offset in its window to the place the window was put. With the window at
    // (100, 50) and the view at (10, 20) inside it, the view starts at (110, 70) on the screen.
    return QRect(top->geometry().topLeft() + mapTo(top, QPoint(0, 0)), size()).contains(point);
}

void ClickCatchingView::refreshCursor()
{
    if (isZoomedIn && isZoomedIn())
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

bool ClickCatchingView::event(QEvent* event)
{
    switch (event->type()) {
    // The top-level window can change when the view gets another parent, so the filter has to move
    // along.
    case QEvent::ParentChange:
    case QEvent::Show:
        watchWindow();
        break;
    // There is no case for Leave: the view also gets one when the pointer moves onto a button
    // above it, and that must not count as leaving.
    case QEvent::Enter:
        setPointerInside(true);
        break;
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change since the last event, not the total zoom, so it is
            // passed on as it comes.
            if (onMagnify)
                onMagnify(gesture->value(), gesture->position());
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

bool ClickCatchingView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow) {
        if (event->type() == QEvent::Enter) {
            // An enter that seems to lie outside the view is no news, and
            // never a leave.
            if (coversScreenPoint(static_cast<QEnterEvent*>(event)->globalPosition().toPoint()))
                setPointerInside(true);
        } else if (event->type() == QEvent::Leave) {
            setPointerInside(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ClickCatchingView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        if (onRightClick)
            onRightClick();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_mouseDown = event->position();
    m_lastDrag = event->position();
    m_didDrag = false;
}

void ClickCatchingView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // A move with only the right button held has no stored press and is no drag.
    if (!m_mouseDown || !m_lastDrag)
        return;
    const QPointF point = event->position();
    if (!m_didDrag && (std::abs(point.x() - m_mouseDown->x()) > dragThreshold ||
                       std::abs(point.y() - m_mouseDown->y()) > dragThreshold))
        m_didDrag = true;
    if (m_didDrag) {
        // The last point still is the press point when the drag begins, so the first report
        // includes the way to the threshold. Pressed at x = 10, a move to 12 reports nothing and
        // one to 14 reports 4.
        const QPointF delta = point - *m_lastDrag;
        m_lastDrag = point;
        if (onDrag)
            onDrag(delta);
    }
}

void ClickCatchingView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = m_mouseDown.has_value();
    const bool dragged = m_didDrag;
    // The press is forgotten before onClick runs, so the callback finds the view ready for the
    // next one.
    m_mouseDown.reset();
    m_lastDrag.reset();
    m_didDrag = false;
    if (wasPressed && !dragged && onClick)
        onClick();
}

void ClickCatchingView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // Touchpads send pixels, wheels notches of 120.
    const double notches =
        event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 : event->pixelDelta().y() / pointsPerNotch;
    // With Ctrl, an angle of 120 is 1 notch and a pinch of 0.1.
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        if (onMagnify)
            onMagnify(notches * pinchPerNotch, event->position());
        return;
    }
    if (onScroll)
        onScroll(notches * pointsPerNotch, event->position());
}
