#pragma once

#include <QApplication>

// One QApplication for every test of this binary (widget tests and service
// tests alike). It is never destroyed: tearing it down at exit after key
// events were sent crashes Qt 6.4 in the input devices' destructors.
inline void ensureHotkeyTestApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "nevrel-hotkey-tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}
