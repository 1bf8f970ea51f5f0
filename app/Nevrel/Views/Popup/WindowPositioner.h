#pragma once

#include "Models/ScreenTarget.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

class QScreen;

// Which screen popups go to.
namespace WindowPositioner {

// The index into `screens` for the target: `mouse` the first screen whose
// frame holds the pointer, else the main screen; `main` the main screen.
// The main screen is `mainIndex` when it is valid, else the first; none
// when there is no screen at all.
std::optional<int> targetScreenIndex(ScreenTarget target, const QList<QRect>& screens, std::optional<int> mainIndex,
                                     QPoint pointer);

// The same on the desktop's screens and pointer; null when there is none.
QScreen* targetScreen(ScreenTarget target);

} // namespace WindowPositioner
