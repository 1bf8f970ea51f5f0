#include "Views/Popup/PopupHold.h"

#include "Views/Popup/PopupWindow.h"

PopupHold::PopupHold(PopupWindow* window)
    : m_window(window)
{
    if (m_window)
        m_window->beginHold();
}

PopupHold::~PopupHold()
{
    if (PopupWindow* window = m_window.data())
        window->endHold();
}
