#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// A connection of its own to an X display and the root window of the
// display's default screen. The caller owns the connection and ends it
// with xcb_disconnect.
struct X11RootConnection {
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;
    // The number of that screen (the n of ":0.n").
    int screen = 0;

    // Connects to `display` (empty: the environment's display); nothing,
    // with nothing left open, when the display cannot be reached or has
    // no such screen.
    static std::optional<X11RootConnection> open(const QByteArray& display);
};
