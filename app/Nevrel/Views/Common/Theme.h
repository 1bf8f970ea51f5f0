#pragma once

#include "Views/Common/RGBA.h"
#include "Views/Common/ThemeColor.h"

#include <QColor>
#include <QPalette>

// Design-token colours as Qt colours, and the desktop's light or dark scheme.
namespace Theme {

QColor color(const RGBA& value);
QColor color(const ThemeColor& token, bool dark);

// Whether the desktop draws dark: its window colour is darker than its text.
bool systemIsDark();

// `base` with the roles standard widgets draw with set to the design
// colours of the light or the dark appearance.
QPalette tokenPalette(bool dark, QPalette base);

} // namespace Theme
