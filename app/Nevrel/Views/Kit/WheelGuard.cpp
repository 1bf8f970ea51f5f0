#include "Views/Kit/WheelGuard.h"

#include "Views/Kit/PopUpField.h"
#include "Views/Kit/TokenSegmented.h"
#include "Views/Kit/VolumeSlider.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

WheelGuard* WheelGuard::install(QWidget* window)
{
    return new WheelGuard(window);
}

WheelGuard::WheelGuard(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    // Pages add their controls long after the window exists, and wheel
    // events go straight to the control under the pointer: only the
    // application sees all of them.
    qApp->installEventFilter(this);
}

bool WheelGuard::isValueControl(const QWidget* widget)
{
    if (widget == nullptr) {
        return false;
    }
    if (qobject_cast<const QAbstractSlider*>(widget) != nullptr) {
        // A scroll bar is the page's own wheel target.
        return qobject_cast<const QScrollBar*>(widget) == nullptr;
    }
    return qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const PopUpField*>(widget) != nullptr ||
           qobject_cast<const TokenSegmented*>(widget) != nullptr ||
           qobject_cast<const VolumeSlider*>(widget) != nullptr;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || m_window.isNull() || !isValueControl(widget) ||
        (widget != m_window && !m_window->isAncestorOf(widget))) {
        return false;
    }
    // The wheel must not hand a control the focus on its way past.
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    if (type == QEvent::Wheel && !widget->hasFocus()) {
        // Ignored and handled: the application passes it to the parents,
        // up to the scroll area of the page.
        event->ignore();
        return true;
    }
    return false;
}
