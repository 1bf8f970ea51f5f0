#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MenuRunner;
class QMenu;
class QWidget;

// Drops a menu of titles from a control: every item enabled, the current
// one checked and laid over the control's top-left corner, as a pop-up
// button does (without a current item the menu's own top-left corner goes
// there). The menu is named by the control; one without a current item
// dropped from the keyboard (the control has the focus) starts on its
// first item. The runner shows it; the call returns when the menu has closed,
// a chosen item has then been reported with its index, unless the control
// went away while the menu was open (nothing is reported then). Main
// thread only.
class MenuPresenter {
public:
    using Selection = std::function<void(int)>;

    MenuPresenter() = delete;

    static void popUp(MenuRunner& runner, const QStringList& titles, std::optional<int> selectedIndex, QWidget* view,
                      const Selection& onSelect);

    // The menu for the titles: one enabled item per title whose data is
    // its index; with a selection every item is checkable and the selected
    // one checked, without one no item is checkable.
    static std::unique_ptr<QMenu> buildMenu(const QStringList& titles, std::optional<int> selectedIndex);
};
