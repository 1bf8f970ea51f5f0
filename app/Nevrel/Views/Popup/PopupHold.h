#pragma once

#include <QPointer>

#include <cstdint>

class DesktopWindow;
class PopupWindow;

// Keeps a popup open while something it opened runs its own event loop (the
// "ausführen?" question, the file dialog): the popup's auto-close waits, it
// counts as held open, and its owner deletes it only after the last hold
// ended. A popup that is gone by the time the hold ends is left alone.
//
// The window that had the keyboard when the hold began gets it back when
// the hold ends, where nobody else gave it on (a desktop without a window
// manager): the question took it and left it to nobody when it went.
class PopupHold {
public:
    explicit PopupHold(PopupWindow* window);
    ~PopupHold();

    PopupHold(const PopupHold&) = delete;
    PopupHold& operator=(const PopupHold&) = delete;

private:
    QPointer<PopupWindow> m_window;
    // Outlives every popup.
    DesktopWindow* m_desktop = nullptr;
    std::uint32_t m_keyboardOwner = 0;
};
