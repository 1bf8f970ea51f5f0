#pragma once

#include <QPoint>

#include <optional>

class QMenu;

// Shows a built menu and tells which item was chosen. The shell holds the
// one that opens real menus and hands it to every view that drops a menu;
// tests give the views one that scripts the user's choice.
class MenuRunner {
public:
    virtual ~MenuRunner() = default;

    // Shows `menu` at the global position `at`, with the item `over` (none:
    // the menu's own top-left corner) laid over it, and returns the index
    // chosen once the menu has closed; none when it closed without a choice.
    // Main thread only.
    virtual std::optional<int> run(QMenu& menu, const QPoint& at, std::optional<int> over) = 0;
};
