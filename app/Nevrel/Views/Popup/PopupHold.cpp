#include "Views/Popup/PopupHold.h"

#include "Platform/DesktopWindow.h"
#include "Views/Popup/PopupWindow.h"

PopupHold::PopupHold(PopupWindow* window)
    : m_window(window)
{
    if (window != nullptr) {
        m_desktop = window->m_services.desktop;
        window->beginHold();
    }
    if (m_desktop)
        m_keyboardOwner = m_desktop->keyboardOwner();
}

PopupHold::~PopupHold()
{
    if (PopupWindow* window = m_window.data())
        window->endHold();
    if (m_desktop)
        m_desktop->returnKeyboard(m_keyboardOwner);
}
