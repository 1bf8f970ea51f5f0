#include "Views/Kit/ReturnKey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

bool ReturnKey::press(QKeyEvent* event, const QWidget* page, QAbstractButton* main)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    event->accept();
    if (event->isAutoRepeat()) {
        return true;
    }
    // A button leaves Return to the widgets around it: here it comes back
    // to the button that has the focus, as a dialog's focused push button
    // takes it.
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    QAbstractButton* pressed = focused != nullptr && page->isAncestorOf(focused) ? focused : main;
    if (pressed != nullptr && pressed->isVisibleTo(page) && pressed->isEnabled()) {
        pressed->click();
    }
    return true;
}
