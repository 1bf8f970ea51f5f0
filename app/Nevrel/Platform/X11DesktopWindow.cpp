#include "Platform/X11DesktopWindow.h"

#include "Platform/XcbReply.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// _NET_WM_STATE client-message actions.
constexpr std::uint32_t netWmStateAdd = 1;
// Source indication "normal application".
constexpr std::uint32_t sourceApplication = 1;
// _NET_WM_DESKTOP value of "every workspace".
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

constexpr const char* panelStates[] = {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                       "_NET_WM_STATE_SKIP_PAGER"};

} // namespace

std::unique_ptr<X11DesktopWindow> X11DesktopWindow::create()
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr)
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0)
        return nullptr;
    return std::unique_ptr<X11DesktopWindow>(new X11DesktopWindow(connection, screens.data->root, 0));
}

X11DesktopWindow::X11DesktopWindow(xcb_connection_t* connection, std::uint32_t root, int screenNumber)
    : m_connection(connection)
    , m_root(root)
    , m_screenNumber(screenNumber)
{
}

std::uint32_t X11DesktopWindow::atom(const char* name) const
{
    const QByteArray key(name);
    if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd())
        return found.value();
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
    std::uint32_t value = XCB_ATOM_NONE;
    if (reply != nullptr) {
        value = reply->atom;
        std::free(reply);
    }
    m_atoms.insert(key, value);
    return value;
}

void X11DesktopWindow::preparePanel(QWindow* window)
{
    if (window == nullptr)
        return;
    window->setFlags(window->flags() | panelFlags());
    const auto id = static_cast<std::uint32_t>(window->winId());

    // Qt keeps atoms it does not manage itself when it writes the state of
    // an unmapped window, so these survive its own ABOVE and the show.
    std::uint32_t states[std::size(panelStates)];
    for (std::size_t i = 0; i < std::size(panelStates); ++i)
        states[i] = atom(panelStates[i]);
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::size(states), states);
    const std::uint32_t desktop = allDesktops;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &desktop);
    xcb_flush(m_connection);
}

void X11DesktopWindow::panelShown(QWindow* window)
{
    if (window == nullptr)
        return;
    const auto id = static_cast<std::uint32_t>(window->winId());
    const std::uint32_t stateType = atom("_NET_WM_STATE");
    // Two states per message, as EWMH allows.
    for (std::size_t i = 0; i < std::size(panelStates); i += 2) {
        const std::uint32_t data[5] = {netWmStateAdd, atom(panelStates[i]), atom(panelStates[i + 1]), sourceApplication,
                                       0};
        sendToRoot(id, stateType, data);
    }
    const std::uint32_t desktop[5] = {allDesktops, sourceApplication, 0, 0, 0};
    sendToRoot(id, atom("_NET_WM_DESKTOP"), desktop);
    xcb_flush(m_connection);
}

void X11DesktopWindow::sendToRoot(std::uint32_t window, std::uint32_t messageType, const std::uint32_t (&data)[5]) const
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = messageType;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void X11DesktopWindow::setInputShape(QWindow* window, const QRegion& region)
{
    if (window == nullptr || !hasShapeExtension())
        return;
    const auto id = static_cast<std::uint32_t>(window->winId());
    if (region.isEmpty()) {
        // No input shape: the window's own (bounding) shape decides.
        xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        QList<xcb_rectangle_t> rectangles;
        for (const QRect& rect : region) {
            const xcb_rectangle_t rectangle{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                                            static_cast<std::uint16_t>(rect.width()),
                                            static_cast<std::uint16_t>(rect.height())};
            rectangles.append(rectangle);
        }
        xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             static_cast<std::uint32_t>(rectangles.size()), rectangles.constData());
    }
    xcb_flush(m_connection);
}

QList<QRect> X11DesktopWindow::inputShape(QWindow* window) const
{
    QList<QRect> result;
    if (window == nullptr || !hasShapeExtension())
        return result;
    const auto id = static_cast<std::uint32_t>(window->winId());
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        m_connection, xcb_shape_get_rectangles(m_connection, id, XCB_SHAPE_SK_INPUT), nullptr);
    if (reply == nullptr)
        return result;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
    const int count = xcb_shape_get_rectangles_rectangles_length(reply);
    for (int i = 0; i < count; ++i)
        result.append(QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height));
    std::free(reply);
    return result;
}

bool X11DesktopWindow::hasShapeExtension() const
{
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(m_connection, &xcb_shape_id);
    return shape != nullptr && shape->present != 0;
}

bool X11DesktopWindow::compositorActive() const
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_screenNumber);
    const std::uint32_t selection = atom(name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    if (reply == nullptr)
        return false;
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

std::uint32_t X11DesktopWindow::keyboardOwner() const
{
    // Also flushes what Qt asked before on this connection (a question that
    // went): the answer is the focus after it.
    const XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply ? reply->focus : 0;
}

bool X11DesktopWindow::isNobody(std::uint32_t focus) const
{
    return focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == m_root;
}

bool X11DesktopWindow::keyboardWithNobody() const
{
    return isNobody(keyboardOwner());
}

void X11DesktopWindow::returnKeyboard(std::uint32_t window)
{
    if (isNobody(window) || !keyboardWithNobody())
        return;
    // A window that went meanwhile answers with an error, taken here rather
    // than left for Qt's event queue.
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), &error));
    std::free(error);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return;
    std::free(xcb_request_check(
        m_connection, xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
}

QStringList X11DesktopWindow::netWmState(QWindow* window) const
{
    QStringList names;
    if (window == nullptr)
        return names;
    const auto id = static_cast<std::uint32_t>(window->winId());
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply == nullptr)
        return names;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i) {
        xcb_get_atom_name_reply_t* nameReply =
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, values[i]), nullptr);
        if (nameReply != nullptr) {
            names << QString::fromLatin1(xcb_get_atom_name_name(nameReply), xcb_get_atom_name_name_length(nameReply));
            std::free(nameReply);
        }
    }
    std::free(reply);
    return names;
}

std::int64_t X11DesktopWindow::netWmDesktop(QWindow* window) const
{
    if (window == nullptr)
        return -1;
    const auto id = static_cast<std::uint32_t>(window->winId());
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (reply == nullptr)
        return -1;
    std::int64_t value = -1;
    if (xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}
