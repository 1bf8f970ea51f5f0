/*
 * Connects to an X display and finds the root window of its default screen, closing the connection
 * again on each failure.
 */
#include "Platform/X11RootConnection.h"

#include <xcb/xcb.h>

std::optional<X11RootConnection> X11RootConnection::open(const QByteArray& display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must be released too.
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // For screen 1 of a display with one screen, a single step leaves rem at 0 and the result is
    // empty.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return X11RootConnection{connection, screens.data->root, screenNumber};
}
