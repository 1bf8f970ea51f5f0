/*
 * Watches and drives the sandbox's X screen from the test process. Questions go straight to the
 * server over one xcb connection: `windows` walks the root window's children and the mapped-window
 * lookups filter its result. Mouse and keyboard input goes through xdotool processes, which run in
 * the same environment and so reach the same server. For typing tests `openTypingWindow` comes
 * first, `focusTypingWindow` is repeated until it holds, and `typedKeys` returns what `readEvents`
 * has gathered. Without a connection the queries answer with empty, zero or false.
 */
#include "SandboxDisplay.h"

#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb allocates replies and events with malloc and leaves them to the caller, so they must go
// through free, not delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

// Keeps the connection only when it works; the public queries test `m_connection` before they use
// it.
SandboxDisplay::SandboxDisplay(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{
    const QByteArray display = m_environment.value(QStringLiteral("DISPLAY")).toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.constData(), &screenNumber);
    // `xcb_connect` does not return null on failure but a connection in an error state, which has
    // to be disconnected all the same.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The iterator starts at screen 0 and is moved on to the screen that the display string names;
    // ":5.1" takes one step.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    m_connection = connection;
    m_root = screens.data->root;
}

SandboxDisplay::~SandboxDisplay()
{
    // The typing window goes with the connection.
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Asks the server once per name and then answers from the cache, which holds because an atom keeps
// its number as long as the server runs. Like `atomName`, `property`, `clientIn` and `keysym`, it
// expects the caller to have checked the connection.
std::uint32_t SandboxDisplay::atom(const char* name) const
{
    const QByteArray key(name);
    if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd())
        return *found;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(key.size()), key.constData()), nullptr));
    // The request creates an unknown atom, so XCB_ATOM_NONE here means that no reply came, not
    // that the name is new.
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    m_atoms.insert(key, value);
    return value;
}

QString SandboxDisplay::atomName(std::uint32_t value) const
{
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, value), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// Empty when the window is gone, lacks the property, or holds it with another type than the one
// asked for; XCB_ATOM_ANY accepts any type. The limit of 4096 counts 32-bit units, so up to 16384
// bytes are read.
QByteArray SandboxDisplay::property(std::uint32_t window, std::uint32_t name, std::uint32_t type) const
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 4096), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    // The value's length is in bytes already, whatever the format.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Lists the top-level windows from the bottom of the stack to the top, the order in which the
// server returns the children. Each window takes several round trips, so it can vanish between two
// of them.
QList<ScreenWindow> SandboxDisplay::windows() const
{
    QList<ScreenWindow> result;
    if (!m_connection)
        return result;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return result;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        ScreenWindow window;
        window.id = children[i];
        // Under a window manager the top-level window is its frame; the
        // application's window with its properties lies inside.
        if (property(window.id, atom("WM_STATE"), XCB_ATOM_ANY).isEmpty()) {
            // Looks up to three levels below the frame. When no client is found, as with a popup
            // the window manager does not handle, the top-level window itself is described.
            if (const std::optional<std::uint32_t> client = clientIn(window.id, 3))
                window.id = *client;
        }
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window.id), nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window.id), nullptr));
        // The geometry's position is relative to the parent, which may be a frame. Translating the
        // window's own corner gives screen coordinates: a client at (1, 20) in a borderless frame
        // at (100, 100) yields (101, 120).
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window.id, m_root, 0, 0), nullptr));
        if (!attributes || !geometry || !origin)
            continue; // gone meanwhile
        // Viewable means that the window and all its ancestors are mapped, so a client inside a
        // hidden frame does not count as mapped.
        window.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        window.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        // The UTF-8 title is preferred; the older WM_NAME serves programs that set nothing else,
        // as the typing window below does.
        QByteArray title = property(window.id, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        if (title.isEmpty())
            title = property(window.id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        window.title = QString::fromUtf8(title);
        // WM_CLASS holds the instance and the class name, each ended by a zero byte. "a\0B\0"
        // splits into "a", "B" and an empty rest, which is dropped.
        for (const QByteArray& part : property(window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0')) {
            if (!part.isEmpty())
                window.classes.append(QString::fromLatin1(part));
        }
        const QByteArray states = property(window.id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        // The property is a row of 32-bit atoms: 8 bytes give two states. They are copied out with
        // memcpy because a byte array promises no alignment for wider reads.
        for (qsizetype at = 0; at + 4 <= states.size(); at += 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, states.constData() + at, 4);
            window.netWmState.append(atomName(value));
        }
        const QByteArray desktop = property(window.id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
        std::uint32_t desktopNumber = 0;
        if (desktop.size() >= 4)
            std::memcpy(&desktopNumber, desktop.constData(), 4);
        // 0xFFFFFFFF is the window manager specification's value for all desktops. A missing
        // property leaves the number at 0 and counts as no.
        window.onAllDesktops = desktop.size() >= 4 && desktopNumber == 0xFFFFFFFF;
        result.append(window);
    }
    return result;
}

// Finds the window carrying WM_STATE, which a window manager sets on the clients it manages. With
// a depth of 3 the search reaches children, grandchildren and great-grandchildren, and 0 ends it.
std::optional<std::uint32_t> SandboxDisplay::clientIn(std::uint32_t frame, int depth) const
{
    if (depth <= 0)
        return std::nullopt;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, frame), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Direct children are tested before any is searched deeper, so a client right under the frame
    // wins over one nested in a sibling.
    for (int i = 0; i < count; ++i) {
        if (!property(children[i], atom("WM_STATE"), XCB_ATOM_ANY).isEmpty())
            return children[i];
    }
    for (int i = 0; i < count; ++i) {
        if (const std::optional<std::uint32_t> client = clientIn(children[i], depth - 1))
            return client;
    }
    return std::nullopt;
}

bool SandboxDisplay::windowManagerRunning() const
{
    if (!m_connection)
        return false;
    // A window manager announces itself by putting a window id into this root property; four bytes
    // are one such id.
    const QByteArray check = property(m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return check.size() >= 4;
}

bool SandboxDisplay::trayHostRunning() const
{
    if (!m_connection)
        return false;
    // An XEmbed tray owns this selection while it serves the screen; the S0 at its end stands for
    // screen 0.
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

QList<ScreenWindow> SandboxDisplay::mappedWindows() const
{
    QList<ScreenWindow> result;
    for (const ScreenWindow& window : windows()) {
        if (window.mapped)
            result.append(window);
    }
    return result;
}

QList<ScreenWindow> SandboxDisplay::mappedPanels() const
{
    QList<ScreenWindow> result;
    for (const ScreenWindow& window : mappedWindows()) {
        if (window.isPanel())
            result.append(window);
    }
    return result;
}

// The title must match exactly. Among several equal ones the lowest in the stack is returned, as
// the list runs from bottom to top.
std::optional<ScreenWindow> SandboxDisplay::mappedWindow(const QString& title) const
{
    for (const ScreenWindow& window : mappedWindows()) {
        if (window.title == title)
            return window;
    }
    return std::nullopt;
}

std::optional<ScreenWindow> SandboxDisplay::unlockPrompt() const
{
    for (const ScreenWindow& window : mappedWindows()) {
        // Either part of WM_CLASS may match, and case is ignored because the two often differ just
        // in their capital letters.
        if (window.classes.contains(QStringLiteral("gcr-prompter"), Qt::CaseInsensitive))
            return window;
    }
    return std::nullopt;
}

// The area has to lie wholly on the screen: for one that reaches past the edge the server sends an
// error instead of pixels, and the image stays null.
QImage SandboxDisplay::grab(const QRect& area) const
{
    if (!m_connection || area.isEmpty())
        return {};
    // Without a compositor the root window's pixels are what is on screen.
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(area.x()),
                      static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), ~0u),
        nullptr));
    // The code below reads four bytes per pixel, as RGB32 does, so other depths are refused.
    if (!reply || reply->depth != 24)
        return {};
    const int length = xcb_get_image_data_length(reply.get());
    // Guards the view below against reading past the reply: 320 by 180 pixels need 230400 bytes.
    if (length < area.width() * area.height() * 4)
        return {};
    const QImage view(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4,
                      QImage::Format_RGB32);
    // `view` merely borrows the reply's memory, which is freed on return, so the caller needs a
    // deep copy.
    return view.copy();
}

// Blocks until xdotool has ended. False when it is not installed, does not start, takes more than
// 10 seconds, crashes or returns a nonzero code.
bool SandboxDisplay::xdotool(const QStringList& arguments) const
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::fprintf(stderr, "SandboxDisplay: xdotool is missing (scripts/deps installs it)\n");
        return false;
    }
    QProcess process;
    // This environment carries the sandbox's DISPLAY; without it the input would go to the screen
    // of the calling session.
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool SandboxDisplay::focus(std::uint32_t window) const
{
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

// With 5 ms between keys, a text of about 2000 characters would use up the 10 seconds `xdotool`
// allows.
bool SandboxDisplay::type(const QString& text) const
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
}

// Each name is one stroke, pressed in order: {"ctrl+a", "Delete"} selects everything and then
// deletes it.
bool SandboxDisplay::keys(const QStringList& names) const
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + names);
}

// Goes in a straight line, so that windows on the way see motion and not one jump. From (0, 0) to
// (100, 40) in 4 steps it passes (25, 10), (50, 20) and (75, 30). With one step or fewer it jumps
// right to the target.
bool SandboxDisplay::moveTo(QPoint at, int steps) const
{
    const QPoint from = pointer();
    for (int step = 1; step < steps; ++step) {
        const QPoint between = from + (at - from) * step / steps;
        if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(between.x()),
                      QString::number(between.y())}))
            return false;
    }
    // The last move uses the target itself, so rounding on the way cannot shift the end point.
    return xdotool(
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
}

// (0, 0) may also mean that there was no reply, not just the top left corner.
QPoint SandboxDisplay::pointer() const
{
    if (!m_connection)
        return {};
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
}

bool SandboxDisplay::pointerGrabbed() const
{
    if (!m_connection)
        return false;
    // Another client's active grab makes ours fail; ours is let go at once.
    Reply<xcb_grab_pointer_reply_t> reply(
        xcb_grab_pointer_reply(m_connection,
                               xcb_grab_pointer(m_connection, 0, m_root, XCB_EVENT_MASK_NO_EVENT, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                               nullptr));
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        // The ungrab has no reply to wait for, so it would stay in xcb's buffer without the flush,
        // and our own grab would keep the pointer from the application.
        xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        return false;
    }
    return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

// Moving and clicking in a single xdotool run leaves no gap between two processes in which the
// pointer could be moved.
bool SandboxDisplay::click(QPoint at) const
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// The button stays down after the call returns, so `moveTo` between a call with true and one with
// false makes a drag.
bool SandboxDisplay::holdButton(bool down) const
{
    return xdotool({down ? QStringLiteral("mousedown") : QStringLiteral("mouseup"), QStringLiteral("1")});
}

// Positive notches scroll down, negative ones up: -3 presses button 4 three times.
bool SandboxDisplay::wheel(QPoint at, int notches) const
{
    if (notches == 0)
        return moveTo(at);
    // Buttons 4 and 5 are the wheel's notches up and down.
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                    QStringLiteral("--delay"), QStringLiteral("30"),
                    notches > 0 ? QStringLiteral("5") : QStringLiteral("4")});
}

// Opens at most one window per object; a further call returns nothing. The window is mapped when
// the server says so, not yet on return, which `focusTypingWindow` checks.
std::optional<std::uint32_t> SandboxDisplay::openTypingWindow(const QRect& frame)
{
    if (!m_connection || m_typingWindow != 0)
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Finds the screen that belongs to `m_root` again, as its white pixel and visual are needed
    // for the window.
    for (; screens.rem > 0 && screens.data->root != m_root; xcb_screen_next(&screens)) { }
    if (screens.rem == 0)
        return std::nullopt;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // The values must stand in the order of their mask bits, background before events. Key presses
    // feed `typedKeys`, and the structure events bring the map notice that `readEvents` looks for.
    const std::uint32_t values[] = {screens.data->white_pixel,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, static_cast<std::int16_t>(frame.x()),
                      static_cast<std::int16_t>(frame.y()), static_cast<std::uint16_t>(frame.width()),
                      static_cast<std::uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screens.data->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const QByteArray title = "Notizen";
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.constData());
    // ICCCM hints: the window takes the keyboard when it is given it.
    const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    // The first 1 flags the input field as set and the second sets it to true; the other seven
    // fields stay unused.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                        hints);
    xcb_map_window(m_connection, window);
    xcb_flush(m_connection);
    m_typingWindow = window;
    return window;
}

bool SandboxDisplay::focusTypingWindow()
{
    // The server refuses the focus to a window that is not viewable, so the map notice has to have
    // been read first.
    readEvents();
    if (!m_typingWindowMapped)
        return false;
    // As a click into the window would; a window manager may still be busy
    // with the new window, so the caller asks again until it holds.
    if (focusWindow() != m_typingWindow) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, m_typingWindow, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }
    // Asks the server again instead of trusting the request: it handles one connection's requests
    // in order, so this answer already reflects the one above.
    return focusWindow() == m_typingWindow;
}

std::uint32_t SandboxDisplay::focusWindow() const
{
    if (!m_connection)
        return 0;
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply ? reply->focus : 0;
}

// Returns all keys since the window was opened, not just the new ones, so a test can compare the
// whole sequence.
QList<std::uint32_t> SandboxDisplay::typedKeys()
{
    readEvents();
    return m_typedKeys;
}

void SandboxDisplay::readEvents()
{
    if (!m_connection)
        return;
    // Polling does not block: the loop takes what has arrived and ends at the first null, and each
    // event is freed before the next is fetched.
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
        // The top bit marks events another client sent by request; without it they compare equal
        // to the server's own.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window == m_typingWindow)
                m_typingWindowMapped = true;
        } else if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            if (press->event == m_typingWindow)
                m_typedKeys.append(keysym(press->detail));
        }
    }
}

// Takes the key's first symbol, the one without Shift: a capital A is reported as 0x61, like a
// small one, after an entry for the Shift key itself. 0 means that no symbol was found.
std::uint32_t SandboxDisplay::keysym(std::uint8_t keycode) const
{
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(m_connection, xcb_get_keyboard_mapping(m_connection, keycode, 1), nullptr));
    if (!mapping || xcb_get_keyboard_mapping_keysyms_length(mapping.get()) < 1)
        return 0;
    return xcb_get_keyboard_mapping_keysyms(mapping.get())[0];
}
