#pragma once

#include <QGuiApplication>

// One application for every service test of this binary: the key grabs and
// the do-not-disturb switch need the display connection, not the widgets
// (the widget tests make theirs with ScreenGrab::ensureApplication). It is
// never destroyed: tearing it down at exit after key events were sent
// crashes Qt 6.4 in the input devices' destructors.
inline void ensureHotkeyTestApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "nevrel-hotkey-tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}
