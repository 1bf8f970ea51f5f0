#pragma once

#include <QPointer>

class PopupWindow;

// Keeps a popup open while something it opened runs its own event loop (the
// "ausführen?" question, the file dialog): the popup's auto-close waits, it
// counts as held open, and its owner deletes it only after the last hold
// ended. A popup that is gone by the time the hold ends is left alone.
class PopupHold {
public:
    explicit PopupHold(PopupWindow* window);
    ~PopupHold();

    PopupHold(const PopupHold&) = delete;
    PopupHold& operator=(const PopupHold&) = delete;

private:
    QPointer<PopupWindow> m_window;
};
