#pragma once

#include "Platform/DesktopWindow.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

// Panels on X11 (and XWayland): besides Qt's flags, the EWMH states
// sticky (all workspaces), above, skip taskbar and skip pager, and the
// desktop "all workspaces". They are written as window properties before
// the window maps (a window manager reads them then) and sent again as
// client messages afterwards (a running window manager may have replaced
// them). A compositor is running when someone owns the _NET_WM_CM_Sn
// selection of the screen.
class X11DesktopWindow : public DesktopWindow {
public:
    // None when the application does not run on an X server.
    static std::unique_ptr<X11DesktopWindow> create();

    void preparePanel(QWindow* window) override;
    void panelShown(QWindow* window) override;
    bool compositorActive() const override;
    void setInputShape(QWindow* window, const QRegion& region) override;
    std::uint32_t keyboardOwner() const override;
    void returnKeyboard(std::uint32_t window) override;
    bool keyboardWithNobody() const override;

    // The atom names in the window's _NET_WM_STATE property and its
    // _NET_WM_DESKTOP value (-1 when unset), as the X server holds them.
    QStringList netWmState(QWindow* window) const;
    std::int64_t netWmDesktop(QWindow* window) const;
    // The rectangles of the window's input area, as the X server holds it
    // (the whole window when no input shape is set).
    QList<QRect> inputShape(QWindow* window) const;

private:
    X11DesktopWindow(xcb_connection_t* connection, std::uint32_t root, int screenNumber);

    std::uint32_t atom(const char* name) const;
    // None, the pointer's window or the root: no window of anyone's.
    bool isNobody(std::uint32_t focus) const;
    bool hasShapeExtension() const;
    void sendToRoot(std::uint32_t window, std::uint32_t messageType, const std::uint32_t (&data)[5]) const;

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
    int m_screenNumber;
    mutable QHash<QByteArray, std::uint32_t> m_atoms;
};
