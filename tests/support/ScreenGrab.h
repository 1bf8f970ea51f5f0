#pragma once

#include "PixelProbe.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// Screenshots of real windows on the test's X server (see xvfb-run-test), and
// the pixel probes of PixelProbe under this name.
namespace ScreenGrab {

// Creates the process's QApplication once (for widget tests under GoogleTest's
// own main); later calls do nothing.
void ensureApplication();

// Whether the test runs on a real X server rather than offscreen.
bool onX11();

// Shows nothing itself: waits until `window` is exposed on screen, lets it
// paint, and grabs the screen's pixels in its frame (what a person sees,
// including anything the window manager or stacking put on top).
QImage grab(QWidget& window, int settleMs = 150);

// Saving and probing the pictures (PixelProbe).
using PixelProbe::distinctColours;
using PixelProbe::Ink;
using PixelProbe::ink;
using PixelProbe::nearColour;
using PixelProbe::save;
using PixelProbe::shareNear;

} // namespace ScreenGrab
