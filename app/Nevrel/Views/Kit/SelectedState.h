#pragma once

class QAccessibleInterface;
class QWidget;

// A control of which one of a row or a grid is the chosen one (a layout
// card, a camera tile, a library row): a screen reader hears whether it is
// the chosen one. A button keeps its role and its press action.
//
// `mark` must come before anything asks the control's accessible side
// (before its accessible name is set), and again at each change; a change
// is told to a screen reader as it happens.
class SelectedState {
public:
    static void mark(QWidget* control, bool selected);
    static bool isMarked(const QWidget* control);
    // Tells a screen reader that whether `control` is the chosen one has
    // changed; the reader hears the selected state it has now.
    static void tellChanged(QAccessibleInterface* control);
};
