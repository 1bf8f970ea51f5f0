/*
 * Follows the owner of the screen's tray selection and emits changed() when that owner becomes
 * another window or none. The constructor interns the atoms, subscribes to the root window and
 * then looks for an owner once. From then on readEvents() drains the connection and calls
 * lookAgain() when a tray announces itself or the known owner's window is destroyed. m_owner holds
 * the last result, with zero for no tray.
 */
#include "Platform/X11SystemTrayWatch.h"

#include "Platform/X11RootConnection.h"
#include "Platform/XcbReply.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

X11SystemTrayWatch::X11SystemTrayWatch(const QByteArray& display, QObject* parent)
    : SystemTrayWatch(parent)
{
    const std::optional<X11RootConnection> opened = X11RootConnection::open(display);
    if (!opened) {
        return;
    }
    m_connection = opened->connection;
    m_root = opened->root;
    // Screen 0 gives "_NET_SYSTEM_TRAY_S0".
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(opened->screen);
    m_selection = atom(selection.constData());
    m_manager = atom("MANAGER");
    // Without both atoms neither the owner nor an announcement could be recognised, so the watch
    // becomes unavailable.
    if (m_selection == XCB_ATOM_NONE || m_manager == XCB_ATOM_NONE) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    // A new tray announces itself to the root window's structure watchers.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Subscribed before the first lookAgain(), so a tray that starts in between is either found by
    // the query or announced by an event.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11SystemTrayWatch::readEvents);
    lookAgain();
    // Waiting for the replies above may already have moved events into xcb's queue, where the
    // notifier does not see them.
    readEvents();
}

X11SystemTrayWatch::~X11SystemTrayWatch()
{
    m_notifier.reset();
    if (m_connection != nullptr) {
        xcb_disconnect(m_connection);
    }
}

std::uint32_t X11SystemTrayWatch::atom(const char* name) const
{
    // The 0 asks the server to create the atom if it does not exist yet, so the name also resolves
    // before any tray has run.
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

void X11SystemTrayWatch::lookAgain()
{
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
    std::uint32_t owner = reply ? reply->owner : std::uint32_t(XCB_NONE);
    // An owner that is already followed needs no second subscription. A failed query counts as no
    // owner.
    if (owner != XCB_NONE && owner != m_owner) {
        // Its window's end is the tray's end. A window that has gone already
        // leaves the selection without owner.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (xcb_generic_error_t* error = xcb_request_check(
                m_connection, xcb_change_window_attributes_checked(m_connection, owner, XCB_CW_EVENT_MASK, &mask))) {
            std::free(error);
            owner = XCB_NONE;
        }
    }
    if (owner == m_owner) {
        return;
    }
    m_owner = owner;
    emit changed();
}

void X11SystemTrayWatch::readEvents()
{
    if (m_connection == nullptr) {
        return;
    }
    // Looking again reads replies, behind which more events may have come:
    // they are read here too, as the socket does not tell of them again.
    for (;;) {
        bool look = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // In a MANAGER message data32[1] names the selection that was taken; those for
                // other selections are ignored.
                look = look ||
                       (message->type == m_manager && message->format == 32 && message->data.data32[1] == m_selection);
                break;
            }
            case XCB_DESTROY_NOTIFY:
                // Only the current owner matters here; the end of any other window does not lead
                // to a new query.
                look = look || reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_owner;
                break;
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection) != 0) {
            m_notifier->setEnabled(false);
            return;
        }
        // The loop ends once a full drain has given no reason to look again.
        if (!look) {
            return;
        }
        lookAgain();
    }
}
