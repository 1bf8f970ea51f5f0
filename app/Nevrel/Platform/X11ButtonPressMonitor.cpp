#include "Platform/X11ButtonPressMonitor.h"

#include "Platform/X11RootConnection.h"
#include "Platform/XcbReply.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace {

constexpr std::uint32_t leftButton = 1;
constexpr std::uint32_t rightButton = 3;

} // namespace

X11ButtonPressMonitor::X11ButtonPressMonitor(const QByteArray& display, QObject* parent)
    : ButtonPressMonitor(parent)
{
    const std::optional<X11RootConnection> opened = X11RootConnection::open(display);
    if (!opened) {
        return;
    }
    xcb_connection_t* connection = opened->connection;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    // Raw events reach the root window whoever holds the pointer from 2.2 on.
    XcbReply<xcb_input_xi_query_version_reply_t> version(
        extension != nullptr && extension->present != 0
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
            : nullptr);
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = opened->root;
    m_opcode = extension->major_opcode;
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11ButtonPressMonitor::readEvents);
}

X11ButtonPressMonitor::~X11ButtonPressMonitor()
{
    m_notifier.reset();
    if (m_connection != nullptr) {
        xcb_disconnect(m_connection);
    }
}

void X11ButtonPressMonitor::start()
{
    select(true);
}

void X11ButtonPressMonitor::stop()
{
    select(false);
}

void X11ButtonPressMonitor::select(bool presses)
{
    if (m_connection == nullptr) {
        return;
    }
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, presses ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
    xcb_flush(m_connection);
    // Presses from before the change are of no interest.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        std::free(event);
    }
}

void X11ButtonPressMonitor::readEvents()
{
    bool press = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension == m_opcode && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                press = press || raw->detail == leftButton || raw->detail == rightButton;
            }
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection) != 0) {
        m_notifier->setEnabled(false);
        return;
    }
    if (press) {
        emit pressed();
    }
}
