#include "Views/Popup/WindowPositioner.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace WindowPositioner {

std::optional<int> targetScreenIndex(ScreenTarget target, const QList<QRect>& screens, std::optional<int> mainIndex,
                                     QPoint pointer)
{
    if (screens.isEmpty()) {
        return std::nullopt;
    }
    if (target == ScreenTarget::mouse) {
        for (qsizetype i = 0; i < screens.size(); ++i) {
            if (screens[i].contains(pointer)) {
                return static_cast<int>(i);
            }
        }
    }
    if (mainIndex && *mainIndex >= 0 && *mainIndex < screens.size()) {
        return mainIndex;
    }
    return 0;
}

QScreen* targetScreen(ScreenTarget target)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> frames;
    std::optional<int> mainIndex;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        frames << screens[i]->geometry();
        if (screens[i] == QGuiApplication::primaryScreen()) {
            mainIndex = static_cast<int>(i);
        }
    }
    const std::optional<int> index = targetScreenIndex(target, frames, mainIndex, QCursor::pos());
    return index ? screens[*index] : nullptr;
}

} // namespace WindowPositioner
