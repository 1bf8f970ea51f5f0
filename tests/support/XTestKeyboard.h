#pragma once

#include <QList>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <initializer_list>

// A second client of the test's X server: a keyboard typing through XTest,
// a mouse moving and clicking through it, and a stand-in for another
// program that holds a key combination. Input sent this way reaches grabs
// and windows as a person's does.
class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool connected() const;
    xcb_keycode_t keycode(xcb_keysym_t sym) const;

    // Holds the keys down in order and lets them go in reverse.
    void type(std::initializer_list<xcb_keysym_t> keys);
    // The same by key code.
    void typeCodes(std::initializer_list<xcb_keycode_t> codes);
    // A new keyboard layout: the two keys swap places, as two letters do
    // between a German and an English layout.
    void swapKeys(xcb_keycode_t a, xcb_keycode_t b);
    // Holds the combination as another program would.
    void grab(xcb_keysym_t sym, quint16 modifiers);
    // Moves the pointer to a point of the screen, as a mouse does.
    void moveTo(int x, int y);
    // Presses and releases the left mouse button where the pointer is.
    void click();
    // The same with the right button (a context menu).
    void rightClick();
    // Asks the window to close, as a window manager's close button does
    // (WM_DELETE_WINDOW).
    void askToClose(xcb_window_t window);

    // Holds the left mouse button down where the pointer is, or lets it go:
    // with moves between them, a drag.
    void press();
    void release();
    // Turns the wheel where the pointer is by `notches`: down when
    // positive, up when negative.
    void scroll(int notches);

private:
    QList<xcb_keysym_t> symbols(xcb_keycode_t code);
    void fake(quint8 type, xcb_keycode_t code);
    void sync();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
};
