/*
 * Grabs key combinations on the root window over a private X connection and turns the presses that
 * arrive there into keyPressed signals. grab() translates a step into X keycodes and modifier
 * masks, sends one request per pair and remembers the keycodes, which ungrab() later releases.
 * readEvents() drains the connection, woken by the socket notifier or by the zero timer that
 * grab() and ungrab() start. A changed keyboard mapping also arrives there: it renews the symbol
 * table and the Num Lock mask, and keyboardMapChanged follows if a grabbed key has moved.
 */
#include "Platform/X11KeyGrabber.h"

#include "Platform/HotkeyKeyTable.h"
#include "Platform/X11RootConnection.h"
#include "Platform/XcbReply.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

X11KeyGrabber::X11KeyGrabber(const QByteArray& display, QObject* parent)
    : KeyGrabber(parent)
{
    // On failure m_connection stays null, which is the state the other methods test: grab() then
    // answers noDesktop, while ungrab() and readEvents() return at once.
    const std::optional<X11RootConnection> opened = X11RootConnection::open(display);
    if (!opened) {
        return;
    }
    m_connection = opened->connection;
    m_root = opened->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    // Reads both m_connection and m_symbols, so it has to follow their setup.
    refreshLockMasks();

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11KeyGrabber::readEvents);
}

X11KeyGrabber::~X11KeyGrabber()
{
    // The notifier goes first, because it watches the descriptor that xcb_disconnect closes.
    m_notifier.reset();
    if (m_symbols != nullptr) {
        xcb_key_symbols_free(m_symbols);
    }
    if (m_connection != nullptr) {
        // Closing the connection releases every grab it holds.
        xcb_disconnect(m_connection);
    }
}

bool X11KeyGrabber::isAvailable() const
{
    return m_connection != nullptr;
}

// Translates bit by bit and drops bits it does not know. Control with command, for example,
// becomes XCB_MOD_MASK_CONTROL (0x04) | XCB_MOD_MASK_4 (0x40) = 0x44.
quint16 X11KeyGrabber::xModifiers(quint32 carbonModifiers)
{
    quint16 mask = 0;
    if (carbonModifiers & CameraHotkey::controlMask)
        mask |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & CameraHotkey::optionMask)
        mask |= XCB_MOD_MASK_1;
    if (carbonModifiers & CameraHotkey::shiftMask)
        mask |= XCB_MOD_MASK_SHIFT;
    if (carbonModifiers & CameraHotkey::commandMask)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The inverse of xModifiers(). A press of Control with Caps Lock and Num Lock on Mod2 has the
// state 0x04 | 0x02 | 0x10 = 0x16 and still gives controlMask alone, so the lock keys do not
// change which hotkey is reported.
quint32 X11KeyGrabber::carbonModifiers(quint16 xState)
{
    quint32 mask = 0;
    if (xState & XCB_MOD_MASK_CONTROL)
        mask |= CameraHotkey::controlMask;
    if (xState & XCB_MOD_MASK_1)
        mask |= CameraHotkey::optionMask;
    if (xState & XCB_MOD_MASK_SHIFT)
        mask |= CameraHotkey::shiftMask;
    if (xState & XCB_MOD_MASK_4)
        mask |= CameraHotkey::commandMask;
    return mask;
}

void X11KeyGrabber::refreshLockMasks()
{
    // Num Lock sits on whichever modifier the keyboard map puts it (mostly Mod2).
    m_numLockMask = XCB_MOD_MASK_2;
    XcbReply<xcb_keycode_t> numLockCodes(xcb_key_symbols_get_keycode(m_symbols, XK_Num_Lock));
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    // Without a Num Lock key or a mapping reply, the Mod2 default set above stays in force.
    if (!numLockCodes || !mapping) {
        return;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The reply is a flat table of eight rows, one per modifier bit from Shift (0) to Mod5
            // (7). With four keycodes per modifier, slot 1 of row 4 is codes[17], and a match
            // there gives 1 << 4 = 0x10, the Mod2 mask.
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            // A zero in the table is an unused slot and is skipped; the Num Lock list itself ends
            // with XCB_NO_SYMBOL.
            for (const xcb_keycode_t* numLock = numLockCodes.get(); code != 0 && *numLock != XCB_NO_SYMBOL; ++numLock) {
                if (*numLock == code) {
                    m_numLockMask = static_cast<quint16>(1U << modifier);
                    return;
                }
            }
        }
    }
}

// One symbol can sit on several physical keys, so this returns a list without duplicates. It is
// empty when the key code has no symbol or no key carries it. readEvents() compares the list with
// the stored one, order included.
QList<quint8> X11KeyGrabber::keycodesFor(quint16 keyCode) const
{
    QList<quint8> result;
    const auto sym = HotkeyKeyTable::keysym(keyCode);
    if (!sym || m_symbols == nullptr) {
        return result;
    }
    XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols, *sym));
    for (const xcb_keycode_t* code = codes.get(); code != nullptr && *code != XCB_NO_SYMBOL; ++code) {
        if (!result.contains(*code)) {
            result.append(*code);
        }
    }
    return result;
}

QList<quint16> X11KeyGrabber::modifierVariants(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) const
{
    // The "any" mask already covers all modifier states, so no lock variants are needed beside it.
    if (modifiers == Modifiers::any) {
        return {static_cast<quint16>(XCB_MOD_MASK_ANY)};
    }
    const quint16 base = xModifiers(step.carbonModifiers);
    const quint16 lock = XCB_MOD_MASK_LOCK;
    // X matches a grab's modifiers exactly, so each state of Caps Lock and Num Lock needs its own
    // grab. For Control with Num Lock on Mod2 the masks are 0x04, 0x06, 0x14 and 0x16.
    return {base, static_cast<quint16>(base | lock), static_cast<quint16>(base | m_numLockMask),
            static_cast<quint16>(base | lock | m_numLockMask)};
}

// Returns grabbed, noDesktop, unknownKey or the X error code of the first request that failed. A
// step is taken on all its keycodes and masks or given up as a whole.
int X11KeyGrabber::grab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers)
{
    if (m_connection == nullptr) {
        return noDesktop;
    }
    const QList<quint8> keycodes = keycodesFor(step.keyCode);
    if (keycodes.isEmpty()) {
        return unknownKey;
    }
    const QList<quint16> variants = modifierVariants(step, modifiers);
    QList<xcb_void_cookie_t> cookies;
    // All requests go out before the first is checked, so the waiting is not repeated for each of
    // them.
    for (quint8 keycode : keycodes) {
        for (quint16 mask : variants) {
            cookies.append(
                xcb_grab_key_checked(m_connection, 0, m_root, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    int result = grabbed;
    // The loop goes on after a failure, since each checked request's error has to be collected;
    // only the first one decides the result.
    for (const xcb_void_cookie_t& cookie : cookies) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error && result == grabbed) {
            result = error->error_code;
        }
    }
    // Stored before the result is examined, because ungrab() takes this entry to release the
    // requests that did succeed.
    m_grabbedKeycodes.insert({step.keyCode, step.carbonModifiers, static_cast<int>(modifiers)}, keycodes);
    if (result != grabbed) {
        ungrab(step, modifiers);
    }
    // Checking the requests may have read events into xcb's queue, where the
    // socket notifier no longer sees them.
    scheduleRead();
    return result;
}

void X11KeyGrabber::ungrab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers)
{
    if (m_connection == nullptr) {
        return;
    }
    const QList<quint16> variants = modifierVariants(step, modifiers);
    // Taking the entry also forgets the grab. The current keycodes are added to the stored ones,
    // so the key is released both where it was grabbed and where the layout has it now.
    QList<quint8> keycodes = m_grabbedKeycodes.take({step.keyCode, step.carbonModifiers, static_cast<int>(modifiers)});
    for (quint8 keycode : keycodesFor(step.keyCode)) {
        if (!keycodes.contains(keycode)) {
            keycodes.append(keycode);
        }
    }
    for (quint8 keycode : std::as_const(keycodes)) {
        for (quint16 mask : variants) {
            xcb_ungrab_key(m_connection, keycode, m_root, mask);
        }
    }
    // A round trip, so the key is free before anything else this program
    // does (and before the user's next key reaches the server).
    XcbReply<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    scheduleRead();
}

// The zero timer runs readEvents() from the event loop, so keyPressed is not emitted in the middle
// of grab() or ungrab().
void X11KeyGrabber::scheduleRead()
{
    QTimer::singleShot(0, this, &X11KeyGrabber::readEvents);
}

void X11KeyGrabber::readEvents()
{
    if (m_connection == nullptr) {
        return;
    }
    bool mapChanged = false;
    // A null event means either an empty queue or a broken connection; the error test after the
    // loop tells them apart.
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
        // The top bit only marks events that another client sent, so it is masked off before the
        // type is compared.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            // The key's unshifted symbol names it; keypad digits sit in the
            // second column, behind the cursor keys of the first.
            for (int column = 0; column < 2; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_symbols, press->detail, column);
                if (const auto keyCode = HotkeyKeyTable::keyCode(sym)) {
                    emit keyPressed(*keyCode, carbonModifiers(press->state));
                    // The first column with a known symbol wins, so one press emits at most one
                    // signal.
                    break;
                }
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            // A new layout (the server reports it to a client without the
            // keyboard extension as this core event).
            auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get());
            const bool keys = notify->request == XCB_MAPPING_KEYBOARD || notify->request == XCB_MAPPING_MODIFIER;
            // Has to come before refreshLockMasks() and keycodesFor(), as both look keys up in
            // m_symbols.
            xcb_refresh_keyboard_mapping(m_symbols, notify);
            refreshLockMasks();
            if (keys) {
                // Only a move of a grabbed key asks for new grabs.
                for (auto grab = m_grabbedKeycodes.cbegin(); grab != m_grabbedKeycodes.cend(); ++grab) {
                    mapChanged = mapChanged || keycodesFor(std::get<0>(grab.key())) != grab.value();
                }
            }
        }
    }
    // Emitted once after the queue is empty, however many mapping events came. A handler that
    // grabs again therefore does not change m_grabbedKeycodes while the loop above walks it.
    if (mapChanged) {
        emit keyboardMapChanged();
    }
    if (xcb_connection_has_error(m_connection) != 0 && m_notifier) {
        // The display went away: stop listening to a dead socket.
        m_notifier->setEnabled(false);
    }
}
