#include "Views/Common/DialogKeyboardReturn.h"

#include "Platform/DesktopWindow.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace {

bool isDialog(QObject* object)
{
    auto* dialog = qobject_cast<QDialog*>(object);
    return dialog != nullptr && dialog->isWindow();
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

bool DialogKeyboardReturn::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) {
        return false;
    }
    if (type == QEvent::Show) {
        // Sent before the dialog maps: the keyboard is still where the
        // person was.
        if (isDialog(watched) && !m_owners.contains(watched)) {
            m_owners.insert(watched, m_desktop->keyboardOwner());
        }
        return false;
    }
    const auto owner = m_owners.constFind(watched);
    if (owner == m_owners.cend()) {
        return false;
    }
    // Sent once the dialog was taken off the screen: whoever has the
    // keyboard now got it after.
    const std::uint32_t window = owner.value();
    m_owners.erase(owner);
    m_desktop->returnKeyboard(window);
    return false;
}
