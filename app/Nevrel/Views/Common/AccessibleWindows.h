#pragma once

// What a screen reader is told of the application's own top-level windows.
// Qt gives a window that is a plain widget the role of a filler, which a
// screen reader does not announce as a window; these are windows (named by
// their title, or by their accessible name where they have no title).
// Dialogs and Qt's own windows keep what Qt gives them.
class AccessibleWindows {
public:
    // Once per process, before the first window is shown (later calls do
    // nothing); needs the QApplication.
    static void install();
};
