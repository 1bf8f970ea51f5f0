#pragma once

#include <QProcess>

// openbox on the test's X server for as long as it lives, for the screen
// tests that run with and without a window manager.
class ScreenWindowManager {
public:
    ScreenWindowManager() = default;
    ~ScreenWindowManager();
    ScreenWindowManager(const ScreenWindowManager&) = delete;
    ScreenWindowManager& operator=(const ScreenWindowManager&) = delete;

    // Starts it and waits until it has taken the screen; false when openbox
    // is not installed or did not take the screen.
    bool start();
    // Whether a window manager has taken the screen (its EWMH check window).
    static bool running();

private:
    QProcess m_process;
};
