/*
 * Decides how the application meets the desktop it runs on: which window implementation to build,
 * which flags a panel carries, and whether Qt should be steered to XWayland. The keyboard and
 * input-shape methods have neutral bodies here, which stay in force for an implementation that
 * does not override them.
 */
#include "Platform/DesktopWindow.h"

#include "Platform/QtDesktopWindow.h"
#include "Platform/X11DesktopWindow.h"

#include <QGuiApplication>

DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::setInputShape(QWindow*, const QRegion&)
{
}

std::uint32_t DesktopWindow::keyboardOwner() const
{
    return 0;
}

void DesktopWindow::returnKeyboard(std::uint32_t)
{
}

bool DesktopWindow::keyboardWithNobody() const
{
    return false;
}

std::unique_ptr<DesktopWindow> DesktopWindow::create()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A null result falls through to the plain Qt window, so the caller gets an object either
        // way.
        if (auto x11 = X11DesktopWindow::create())
            return x11;
    }
    return std::make_unique<QtDesktopWindow>();
}

Qt::WindowFlags DesktopWindow::panelFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
           Qt::NoDropShadowWindowHint;
}

bool DesktopWindow::wantsXWayland(const QString& sessionType, const QString& waylandDisplay,
                                  const QString& chosenPlatform)
{
    if (!chosenPlatform.trimmed().isEmpty())
        return false;
    // Either sign is enough: type "tty" with display "wayland-0" still counts as Wayland.
    return sessionType.trimmed().compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           !waylandDisplay.trimmed().isEmpty();
}

bool DesktopWindow::keysReachUsInBackground(const QString& platformName, const QString& sessionType,
                                            const QString& waylandDisplay)
{
    // The chosen platform is passed as empty on purpose: preferXWaylandOnWayland may itself have
    // set it to xcb, which would otherwise hide the Wayland session.
    return platformName == QLatin1String("xcb") && !wantsXWayland(sessionType, waylandDisplay, QString());
}

bool DesktopWindow::keysReachUsInBackground()
{
    return keysReachUsInBackground(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE"),
                                   qEnvironmentVariable("WAYLAND_DISPLAY"));
}

void DesktopWindow::preferXWaylandOnWayland()
{
    if (wantsXWayland(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                      qEnvironmentVariable("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "xcb");
}
