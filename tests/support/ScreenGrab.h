#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// Screenshots of real windows on the test's X server (see xvfb-run-test) and
// the pixel probes that tell a painted window from a blank one.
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

// Saves the picture as <dir>/<name>.png, with dir from NEVREL_SCREENSHOT_DIR
// or the current directory's "screenshots"; returns the path written.
QString save(const QImage& image, const QString& name);

// The share of pixels in `area` within `tolerance` (per channel) of `colour`.
double shareNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 12);

// Number of distinct colours in `area` (a blank or flat region has one).
int distinctColours(const QImage& image, const QRect& area);

} // namespace ScreenGrab
