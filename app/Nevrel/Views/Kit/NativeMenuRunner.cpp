#include "Views/Kit/NativeMenuRunner.h"

#include <QAction>
#include <QMenu>

std::optional<int> NativeMenuRunner::run(QMenu& menu, const QPoint& at, std::optional<int> over)
{
    QAction* overAction = over ? menu.actions().value(*over) : nullptr;
    QAction* chosen = menu.exec(at, overAction);
    if (chosen == nullptr) {
        return std::nullopt;
    }
    return chosen->data().toInt();
}
