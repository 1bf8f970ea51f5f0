#include "PixelProbe.h"

#include <QDir>
#include <QSet>

#include <cstdlib>

namespace PixelProbe {

QString save(const QImage& image, const QString& name)
{
    const char* configured = std::getenv("NEVREL_SCREENSHOT_DIR");
    const QString dir = configured != nullptr && *configured != '\0'
                            ? QString::fromLocal8Bit(configured)
                            : QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

double shareNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty()) {
        return 0.0;
    }
    qint64 near = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance) {
                ++near;
            }
        }
    }
    return double(near) / double(qint64(clipped.width()) * clipped.height());
}

int distinctColours(const QImage& image, const QRect& area)
{
    const QRect clipped = area.intersected(image.rect());
    QSet<QRgb> seen;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            seen.insert(image.pixel(x, y) | 0xff000000u);
        }
    }
    return int(seen.size());
}

} // namespace PixelProbe
