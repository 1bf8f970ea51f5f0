#include "XTestKeyboard.h"

#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

XTestKeyboard::XTestKeyboard()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection) == 0) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
}

XTestKeyboard::~XTestKeyboard()
{
    if (m_symbols != nullptr) {
        xcb_key_symbols_free(m_symbols);
    }
    xcb_disconnect(m_connection);
}

bool XTestKeyboard::connected() const
{
    return xcb_connection_has_error(m_connection) == 0;
}

xcb_keycode_t XTestKeyboard::keycode(xcb_keysym_t sym) const
{
    if (m_symbols == nullptr) {
        return 0;
    }
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, sym);
    const xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
    std::free(codes);
    return code;
}

void XTestKeyboard::type(std::initializer_list<xcb_keysym_t> keys)
{
    for (xcb_keysym_t sym : keys) {
        fake(XCB_KEY_PRESS, keycode(sym));
    }
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        fake(XCB_KEY_RELEASE, keycode(*it));
    }
    sync();
}

void XTestKeyboard::typeCodes(std::initializer_list<xcb_keycode_t> codes)
{
    for (xcb_keycode_t code : codes) {
        fake(XCB_KEY_PRESS, code);
    }
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) {
        fake(XCB_KEY_RELEASE, *it);
    }
    sync();
}

void XTestKeyboard::swapKeys(xcb_keycode_t a, xcb_keycode_t b)
{
    const QList<xcb_keysym_t> symsA = symbols(a);
    const QList<xcb_keysym_t> symsB = symbols(b);
    if (symsA.isEmpty() || symsA.size() != symsB.size()) {
        return;
    }
    const auto perKey = static_cast<quint8>(symsA.size());
    xcb_change_keyboard_mapping(m_connection, 1, a, perKey, symsB.constData());
    xcb_change_keyboard_mapping(m_connection, 1, b, perKey, symsA.constData());
    sync();
}

void XTestKeyboard::grab(xcb_keysym_t sym, quint16 modifiers)
{
    xcb_grab_key(m_connection, 0, m_root, modifiers, keycode(sym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    sync();
}

void XTestKeyboard::moveTo(int x, int y)
{
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    sync();
}

void XTestKeyboard::click()
{
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    sync();
}

void XTestKeyboard::rightClick()
{
    fake(XCB_BUTTON_PRESS, 3);
    fake(XCB_BUTTON_RELEASE, 3);
    sync();
}

void XTestKeyboard::askToClose(xcb_window_t window)
{
    const auto atom = [this](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    sync();
}

void XTestKeyboard::press()
{
    fake(XCB_BUTTON_PRESS, 1);
    sync();
}

void XTestKeyboard::release()
{
    fake(XCB_BUTTON_RELEASE, 1);
    sync();
}

void XTestKeyboard::scroll(int notches)
{
    // The wheel is buttons 4 (up) and 5 (down) of the core protocol.
    const xcb_keycode_t button = notches > 0 ? 5 : 4;
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
    }
    sync();
}

QList<xcb_keysym_t> XTestKeyboard::symbols(xcb_keycode_t code)
{
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(m_connection, xcb_get_keyboard_mapping(m_connection, code, 1), nullptr);
    QList<xcb_keysym_t> syms;
    if (reply != nullptr) {
        const xcb_keysym_t* first = xcb_get_keyboard_mapping_keysyms(reply);
        syms = QList<xcb_keysym_t>(first, first + reply->keysyms_per_keycode);
        std::free(reply);
    }
    return syms;
}

void XTestKeyboard::fake(quint8 type, xcb_keycode_t code)
{
    xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void XTestKeyboard::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
