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

TEST(DesktopWindow, PanelsAreFramelessToolWindowsOnTopThatTakeNoFocus)
{
    const Qt::WindowFlags flags = DesktopWindow::panelFlags();
    for (const Qt::WindowType flag :
         {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << int(flag);
}
