#pragma once

class QWidget;

// Keeps what Qt takes for a panel's place (a popup's, the crop selection's)
// where the panel shows. As the window manager takes a window that maps
// into a frame of its own, Qt may be told a place the window is not at (the
// screen's corner) and keep it, while the window shows where it was put:
// the places Qt then tells, the accessibility bus's among them, are wrong.
// After each change the window system reports, a native window that Qt
// takes for somewhere else than its widget is put there again, which tells
// Qt where it is.
namespace PanelPlace {

// Once the panel's native window is made; for as long as the panel lives.
void keep(QWidget* panel);

} // namespace PanelPlace
