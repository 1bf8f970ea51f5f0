#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

// Drops a native menu of titles from a control: every item enabled, the
// current one checked and laid over the control's top-left corner, as a
// pop-up button does (without a current item the menu's own top-left
// corner goes there). The call returns when the menu has closed; a chosen
// item has then been reported with its index. Main thread only.
class MenuPresenter {
public:
    using Selection = std::function<void(int)>;
    // Shows a built menu at a global position over an item (or none) and
    // returns the index chosen, none when the menu closed without a choice.
    using Runner = std::function<std::optional<int>(QMenu& menu, const QPoint& at, std::optional<int> over)>;

    MenuPresenter() = delete;

    static void popUp(const QStringList& titles, std::optional<int> selectedIndex, QWidget* view,
                      const Selection& onSelect);

    // The menu for the titles: one enabled item per title whose data is
    // its index; with a selection every item is checkable and the selected
    // one checked, without one no item is checkable.
    static std::unique_ptr<QMenu> buildMenu(const QStringList& titles, std::optional<int> selectedIndex);

    // Replaces how the menu is shown (tests script the user's choice);
    // an empty runner brings the native menu back.
    static void setRunner(Runner runner);
};
