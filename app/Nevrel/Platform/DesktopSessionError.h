#pragma once

// Why the application cannot open its windows in the session it was
// started in.
enum class DesktopSessionError {
    noDisplay, // X11 wanted, but no display named (DISPLAY is empty)
    displayUnreachable, // the named X display does not answer
};
