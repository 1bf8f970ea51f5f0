#pragma once

#include "Platform/DesktopSessionError.h"

#include <QString>

#include <optional>

// Whether the session the application was started in can show its windows.
// The application draws on X11 (Qt's xcb platform, which Wayland sessions
// reach through XWayland); without a display Qt would abort at start, so the
// start checks first and says what is missing.
class DesktopSession {
public:
    // The problem for the Qt platform the start will use (`QT_QPA_PLATFORM`,
    // empty for Qt's default) and the X display (`DISPLAY`), or none. Only
    // X11 needs a display; a platform the user chose otherwise (offscreen
    // for tests, a remote screen) is left to Qt.
    static std::optional<DesktopSessionError> problem(const QString& platform, const QString& display,
                                                      bool displayReachable);

    // What the person at the terminal reads, in plain words.
    static QString description(DesktopSessionError error, const QString& display);

    // Reads the environment and, where X11 is wanted, connects to the
    // display once. Call before the application object exists.
    static std::optional<DesktopSessionError> check();
};
