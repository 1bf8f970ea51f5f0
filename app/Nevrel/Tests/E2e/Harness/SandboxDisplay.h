#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// One top-level window on the X server, as the server holds it.
struct ScreenWindow {
    std::uint32_t id = 0;
    QString title; // _NET_WM_NAME, else WM_NAME
    QStringList classes; // WM_CLASS: instance and class
    QStringList netWmState;
    QRect frame; // in root coordinates (of the application's window, inside a window manager's frame)
    bool mapped = false;

    // On every workspace (_NET_WM_DESKTOP), as a window manager keeps it.
    bool onAllDesktops = false;

    // The application's popups are panels: on every workspace (sticky; a
    // window manager that manages the state itself may keep only the
    // desktop).
    bool isPanel() const { return netWmState.contains(QStringLiteral("_NET_WM_STATE_STICKY")) || onAllDesktops; }
};

// The test's view of a sandbox's X server: the windows on it, the pixels on
// screen, and keyboard input as a person types it (through xdotool, which
// uses the XTEST extension).
class SandboxDisplay {
public:
    // `environment`: the sandbox's, with DISPLAY.
    explicit SandboxDisplay(QProcessEnvironment environment);
    ~SandboxDisplay();
    SandboxDisplay(const SandboxDisplay&) = delete;
    SandboxDisplay& operator=(const SandboxDisplay&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // Top-level windows, bottom to top.
    QList<ScreenWindow> windows() const;
    QList<ScreenWindow> mappedWindows() const;
    QList<ScreenWindow> mappedPanels() const;
    // The mapped window with exactly this title, if any.
    std::optional<ScreenWindow> mappedWindow(const QString& title) const;
    // The desktop's prompt to unlock the keyring (the Secret Service's
    // window, not the application's), if it shows.
    std::optional<ScreenWindow> unlockPrompt() const;

    // The screen's pixels in `area` (root coordinates).
    QImage grab(const QRect& area) const;

    // Gives `window` the keyboard focus, then types or presses keys
    // (xdotool key names, e.g. "Tab", "space", "Return").
    bool focus(std::uint32_t window) const;
    bool type(const QString& text) const;
    bool keys(const QStringList& names) const;
    // A left click at a point in root coordinates.
    bool click(QPoint at) const;
    // Holds the left button down where the pointer is (down) or lets it go.
    bool holdButton(bool down) const;
    // Turns the mouse wheel at a point in root coordinates by `notches`:
    // down when positive, up when negative.
    bool wheel(QPoint at, int notches) const;
    // Moves the pointer to a point in root coordinates, as a mouse does:
    // in `steps` even steps from where it is (one: a jump).
    bool moveTo(QPoint at, int steps = 1) const;
    QPoint pointer() const;
    // Whether another client holds the pointer in an active grab (a pop-up
    // menu does): then no other window sees it enter or click.
    bool pointerGrabbed() const;

    // Whether a window manager runs on the screen (EWMH check window).
    bool windowManagerRunning() const;
    // Whether a system tray holds the screen's tray selection
    // (_NET_SYSTEM_TRAY_S0): then the application's tray icon embeds there.
    bool trayHostRunning() const;

    // A window of another program, where a person is typing: opens it at
    // `frame` (root coordinates); none without a display. Keys typed into
    // it are noted.
    std::optional<std::uint32_t> openTypingWindow(const QRect& frame);
    // Gives the typing window the keyboard focus once it shows; true when
    // it has it (ask again until it does).
    bool focusTypingWindow();
    // The key symbols (of the unshifted keys) that reached the typing
    // window so far, in order.
    QList<std::uint32_t> typedKeys();
    // The window that has the keyboard focus now.
    std::uint32_t focusWindow() const;

private:
    std::uint32_t atom(const char* name) const;
    QString atomName(std::uint32_t atom) const;
    QByteArray property(std::uint32_t window, std::uint32_t property, std::uint32_t type) const;
    // The application's window inside a window manager's frame (the one
    // with WM_STATE), or none.
    std::optional<std::uint32_t> clientIn(std::uint32_t frame, int depth) const;
    bool xdotool(const QStringList& arguments) const;

    void readEvents();
    std::uint32_t keysym(std::uint8_t keycode) const;

    QProcessEnvironment m_environment;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_typingWindow = 0;
    bool m_typingWindowMapped = false;
    QList<std::uint32_t> m_typedKeys;
    mutable QHash<QByteArray, std::uint32_t> m_atoms;
};
