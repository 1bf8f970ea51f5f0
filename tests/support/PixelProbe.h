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

// What a line of text in `area` is written in. The ground is the colour most
// pixels of `area` have; the ink is the pixel farthest from it, the core of
// a glyph, which antialiasing leaves in the pen's own colour. `pixels`
// counts the pixels within `tolerance` of the ink (0 when `area` is blank).
struct Ink {
    QColor ground;
    QColor colour;
    int pixels = 0;
};
Ink ink(const QImage& image, const QRect& area, int tolerance = 8);

// Whether two colours lie within `tolerance` of each other in every channel.
bool nearColour(const QColor& a, const QColor& b, int tolerance);

} // namespace PixelProbe
