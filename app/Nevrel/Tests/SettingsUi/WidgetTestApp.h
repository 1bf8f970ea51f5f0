#pragma once

#include <QApplication>

// The QApplication of these tests. It is made once and never destroyed:
// the input devices that QTest's mouse and key events register would
// otherwise be torn down after parts of Qt they need at process exit.
inline void ensureWidgetApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "nevrel-settings-ui-tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}
