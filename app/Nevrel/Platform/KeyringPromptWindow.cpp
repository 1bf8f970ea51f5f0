#include "Platform/KeyringPromptWindow.h"

#include "Platform/XcbReply.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QList>

#include <cstring>

namespace {

// The prompt program's windows carry this instance name.
constexpr char promptClass[] = "gcr-prompter";
// Top-level windows lie right under the root, or inside a window manager's
// frame.
constexpr int searchDepth = 3;

class Display {
public:
    Display()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~Display() { xcb_disconnect(m_connection); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool isConnected() const { return xcb_connection_has_error(m_connection) == 0; }

    xcb_atom_t atom(const char* name) const
    {
        const XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The prompt program's windows.
    QList<xcb_window_t> prompts() const
    {
        QList<xcb_window_t> found;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup); screens.rem > 0;
             xcb_screen_next(&screens)) {
            collect(screens.data->root, 0, found);
        }
        return found;
    }

    void askToClose(xcb_window_t window) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

private:
    bool isMappedPrompt(xcb_window_t window) const
    {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            return false;
        }
        const XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr));
        if (!property) {
            return false;
        }
        // WM_CLASS: the instance name, a zero byte, the class name.
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(property.get())),
                               xcb_get_property_value_length(property.get()));
        return value.split('\0').contains(QByteArray(promptClass));
    }

    void collect(xcb_window_t window, int depth, QList<xcb_window_t>& found) const
    {
        if (depth > 0 && isMappedPrompt(window)) {
            found.append(window);
            return;
        }
        if (depth >= searchDepth) {
            return;
        }
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree) {
            return;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            collect(children[i], depth + 1, found);
        }
    }

    xcb_connection_t* m_connection;
};

} // namespace

namespace KeyringPromptWindow {

QList<std::uint32_t> shown()
{
    const Display display;
    return display.isConnected() ? display.prompts() : QList<std::uint32_t>();
}

void close(const QList<std::uint32_t>& windows)
{
    const Display display;
    if (!display.isConnected()) {
        return;
    }
    for (const std::uint32_t window : windows) {
        display.askToClose(window);
    }
}

} // namespace KeyringPromptWindow
