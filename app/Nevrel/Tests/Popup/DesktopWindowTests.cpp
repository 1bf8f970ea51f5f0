#include "Platform/DesktopWindow.h"

#include <gtest/gtest.h>

TEST(DesktopWindow, WaylandSessionsRunThroughXWaylandUnlessThePlatformWasChosen)
{
    struct Row {
        const char* sessionType;
        const char* waylandDisplay;
        const char* chosen;
        bool xwayland;
    };
    const Row rows[] = {
        {"wayland", "wayland-0", "", true},
        {"Wayland", "", "", true},
        {"", "wayland-1", "", true},
        {"x11", "", "", false},
        {"", "", "", false},
        {"wayland", "wayland-0", "wayland", false},
        {"wayland", "wayland-0", "xcb", false},
        {"tty", "", "  ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sessionType) + "/" + row.waylandDisplay + "/" + row.chosen);
        EXPECT_EQ(DesktopWindow::wantsXWayland(QString::fromLatin1(row.sessionType),
                                               QString::fromLatin1(row.waylandDisplay),
                                               QString::fromLatin1(row.chosen)),
                  row.xwayland);
    }
}

TEST(DesktopWindow, GrabbedKeysReachUsInTheBackgroundOnlyOnAnX11Session)
{
    struct Row {
        const char* platform;
        const char* sessionType;
        const char* waylandDisplay;
        bool heard;
    };
    const Row rows[] = {
        {"xcb", "x11", "", true},
        {"xcb", "", "", true},
        // XWayland in a Wayland session: only while our window is active.
        {"xcb", "wayland", "wayland-0", false},
        {"xcb", "", "wayland-0", false},
        {"wayland", "wayland", "wayland-0", false},
        {"offscreen", "x11", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.platform) + "/" + row.sessionType + "/" + row.waylandDisplay);
        EXPECT_EQ(DesktopWindow::keysReachUsInBackground(QString::fromLatin1(row.platform),
                                                         QString::fromLatin1(row.sessionType),
                                                         QString::fromLatin1(row.waylandDisplay)),
                  row.heard);
    }
}

TEST(DesktopWindow, PanelsAreFramelessToolWindowsOnTopThatTakeNoFocus)
{
    const Qt::WindowFlags flags = DesktopWindow::panelFlags();
    for (const Qt::WindowType flag :
         {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << int(flag);
}
