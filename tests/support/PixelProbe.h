#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

// Saving screenshots and the pixel probes that tell a painted window from a
// blank one: pictures only, no widgets (the end-to-end harness looks at the
// running application's screen with them).
namespace PixelProbe {

// Saves the picture as <dir>/<name>.png, with dir from NEVREL_SCREENSHOT_DIR
// or the current directory's "screenshots"; returns the path written.
QString save(const QImage& image, const QString& name);

// The share of pixels in `area` within `tolerance` (per channel) of `colour`.
double shareNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 12);

// Number of distinct colours in `area` (a blank or flat region has one).
int distinctColours(const QImage& image, const QRect& area);

} // namespace PixelProbe
