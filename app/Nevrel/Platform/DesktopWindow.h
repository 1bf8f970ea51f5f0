#pragma once

#include <QRegion>
#include <QString>
#include <Qt>

#include <cstdint>
#include <memory>

class QWindow;

// How the desktop treats the application's floating panels (the popups and
// later small windows at the screen edge): frameless tool windows that stay
// above other windows, on every workspace, outside the taskbar and the
// pager, and that never take the keyboard focus or activate the application
// when they show.
//
// Works on QWindow (the native window of a widget, after `winId()`), so it
// needs no widgets. `create()` picks the X11 implementation when Qt runs on
// xcb (also under XWayland) and a plain-Qt fallback otherwise.
class DesktopWindow {
public:
    virtual ~DesktopWindow();

    static std::unique_ptr<DesktopWindow> create();

    // The Qt window flags of a floating panel.
    static Qt::WindowFlags panelFlags();

    // Call once the native window exists and before it is first shown:
    // asks the window manager for the panel's states.
    virtual void preparePanel(QWindow* window) = 0;
    // Call after the window was shown: repeats the requests a running
    // window manager may have dropped while mapping it.
    virtual void panelShown(QWindow* window) = 0;

    // Whether a compositor draws translucent windows: then panels get
    // rounded, see-through corners; without one they are opaque squares.
    virtual bool compositorActive() const = 0;

    // Where a panel that takes the pointer takes it: `region` in window
    // coordinates, or the whole window (following its size and mask) when
    // it is empty. Call it again after the panel stopped letting the
    // pointer through: that leaves a fixed input area of the size the
    // window had then. Without X11 there is no such area: nothing happens.
    virtual void setInputShape(QWindow* window, const QRegion& region);

    // A window of ours that takes the keyboard for a moment (a question a
    // popup asks) leaves it, when it goes, to the window manager to hand on;
    // without one the keyboard is left to nobody and the next key typed is
    // lost. `keyboardOwner` tells which window has the keyboard now (0 where
    // it cannot be told); `returnKeyboard` gives it back to that window when
    // nobody has it and the window is still on the screen. Without X11
    // neither does anything.
    virtual std::uint32_t keyboardOwner() const;
    virtual void returnKeyboard(std::uint32_t window);
    // Whether no window has the keyboard now (on X11: nobody, the screen's
    // root, or whichever window the pointer is over). False where it
    // cannot be told.
    virtual bool keyboardWithNobody() const;

    // Wayland sessions run the application through XWayland, where the
    // panel hints above work. True when the session is Wayland (by its
    // type or a Wayland display) and the user chose no Qt platform.
    static bool wantsXWayland(const QString& sessionType, const QString& waylandDisplay, const QString& chosenPlatform);
    // Reads the environment and sets QT_QPA_PLATFORM=xcb when
    // `wantsXWayland` says so. Call before the application object exists.
    static void preferXWaylandOnWayland();

    // Whether keys grabbed on the display reach this program while another
    // program's window is active: on an X11 session only. Under Wayland
    // XWayland delivers them only while one of our windows is active.
    static bool keysReachUsInBackground(const QString& platformName, const QString& sessionType,
                                        const QString& waylandDisplay);
    // The same for this process: its Qt platform and its session.
    static bool keysReachUsInBackground();
};
