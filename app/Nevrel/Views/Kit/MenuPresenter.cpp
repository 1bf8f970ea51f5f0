#include "Views/Kit/MenuPresenter.h"

#include "Views/Kit/MenuRunner.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

std::unique_ptr<QMenu> MenuPresenter::buildMenu(const QStringList& titles, std::optional<int> selectedIndex)
{
    auto menu = std::make_unique<QMenu>();
    for (int i = 0; i < titles.size(); ++i) {
        QAction* item = menu->addAction(titles[i]);
        item->setData(i);
        // Only the current item carries a mark; the others show no empty
        // box, and a menu of actions has none at all.
        item->setCheckable(selectedIndex == i);
        item->setChecked(selectedIndex == i);
        item->setEnabled(true);
    }
    return menu;
}

void MenuPresenter::popUp(MenuRunner& runner, const QStringList& titles, std::optional<int> selectedIndex,
                          QWidget* view, const Selection& onSelect)
{
    if (view == nullptr) {
        return;
    }
    const auto menu = buildMenu(titles, selectedIndex);
    // A screen reader names the menu by the control that drops it.
    const auto* button = qobject_cast<const QAbstractButton*>(view);
    menu->setAccessibleName(!view->accessibleName().isEmpty() ? view->accessibleName()
                            : button != nullptr               ? button->text()
                                                              : QString());
    // Dropped from the keyboard (the control has the focus), a menu without
    // a current item starts on its first, as a menu opened with the keys
    // does, so a reader tells where the keys are and Return takes it. The
    // menu is shown by then.
    if (!selectedIndex && view->hasFocus() && !menu->actions().isEmpty()) {
        QMenu* shown = menu.get();
        QMetaObject::invokeMethod(
            shown,
            [shown] {
                if (shown->activeAction() == nullptr) {
                    shown->setActiveAction(shown->actions().constFirst());
                }
            },
            Qt::QueuedConnection);
    }
    const QPoint topLeft = view->mapToGlobal(QPoint(0, 0));
    const QPointer<QWidget> control(view);
    const std::optional<int> chosen = runner.run(*menu, topLeft, selectedIndex);
    // The page may have been built anew while the menu was open: a choice
    // made from a control that is gone no longer belongs to anything shown.
    if (control.isNull()) {
        return;
    }
    if (chosen && *chosen >= 0 && *chosen < titles.size() && onSelect) {
        onSelect(*chosen);
    }
}
