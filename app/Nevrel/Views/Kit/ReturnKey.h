#pragma once

class QAbstractButton;
class QKeyEvent;
class QWidget;

// Return and Enter on a page with a main button, taken as a dialog takes
// them: the focused button of the page is pressed, as Space presses it (a
// chip turns on or off); with the focus elsewhere on the page (a text
// field, a choice such as a segmented control, the page itself) the main
// button is, while it can be pressed. A key held down presses nothing
// again; with a modifier it is no such key. A control that takes Return
// itself (a link, a field that sends its text) never passes it on to here.
class ReturnKey {
public:
    // Takes `event` when it is Return or Enter; false for any other key.
    static bool press(QKeyEvent* event, const QWidget* page, QAbstractButton* main);
};
