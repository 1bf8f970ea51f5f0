#include "Views/Common/DialogKeyboardReturn.h"

#include "Platform/DesktopWindow.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QWidget>

namespace {

bool isDialog(QObject* object)
{
    auto* dialog = qobject_cast<QDialog*>(object);
    return dialog != nullptr && dialog->isWindow();
}

bool inside(const QWidget* widget, const QWidget* window)
{
    return widget != nullptr && (widget == window || window->isAncestorOf(widget));
}

// The pop-ups of `window` that still show: a menu or list of one of its
// controls, or one that takes the keys in place of one of them (the list of
// matching entries under a text field).
QList<QWidget*> popUpsOf(const QWidget* window)
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() == Qt::Popup && widget->isVisible() &&
            (inside(widget->parentWidget(), window) || inside(widget->focusProxy(), window))) {
            found.append(widget);
        }
    }
    return found;
}

} // namespace

DialogKeyboardReturn::DialogKeyboardReturn(DesktopWindow* desktop, QObject* parent)
    : QObject(parent)
    , m_desktop(desktop)
{
    if (m_desktop != nullptr && qApp != nullptr) {
        qApp->installEventFilter(this);
    }
}

void DialogKeyboardReturn::watch(QWidget* window)
{
    if (window == nullptr || m_windows.contains(window)) {
        return;
    }
    m_windows.insert(window);
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        m_windows.remove(gone);
        m_owners.remove(gone);
    });
}

bool DialogKeyboardReturn::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) {
        return false;
    }
    if (type == QEvent::Show) {
        // Sent before the dialog maps: the keyboard is still where the
        // person was.
        if ((isDialog(watched) || m_windows.contains(watched)) && !m_owners.contains(watched)) {
            m_owners.insert(watched, m_desktop->keyboardOwner());
        }
        return false;
    }
    const auto owner = m_owners.constFind(watched);
    if (owner == m_owners.cend()) {
        return false;
    }
    // A pop-up of the dialog holds the keyboard while it shows, and a
    // window that gets the keyboard meanwhile is not made the active one:
    // it shows no focus, and screen readers hear nothing of it. Qt leaves
    // such a pop-up (the list of matching files under a file dialog's name
    // field, when Return chose the file) open after its dialog went; it goes
    // with the dialog.
    for (QWidget* popUp : popUpsOf(static_cast<QWidget*>(watched))) {
        popUp->hide();
    }
    // Sent once the dialog was taken off the screen: whoever has the
    // keyboard now got it after.
    const std::uint32_t window = owner.value();
    m_owners.erase(owner);
    m_desktop->returnKeyboard(window);
    return false;
}
