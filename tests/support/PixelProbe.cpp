/*
 * Saves images and measures their pixels to tell what was painted. Each probe first clips the
 * requested area to the image, so an area reaching outside is measured only where they overlap.
 * The text probe builds a histogram, takes the commonest colour as the ground, then looks for the
 * colour farthest from it and counts the pixels near that one.
 */
#include "PixelProbe.h"

#include <QDir>
#include <QSet>

#include <cstdlib>
#include <unordered_map>

namespace PixelProbe {

QString save(const QImage& image, const QString& name)
{
    const char* configured = std::getenv("NEVREL_SCREENSHOT_DIR");
    const QString dir = configured != nullptr && *configured != '\0'
                            ? QString::fromLocal8Bit(configured)
                            : QDir::current().filePath(QStringLiteral("screenshots"));
    // Creates missing parent folders too, since saving an image does not.
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

double shareNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    // The share is taken of the clipped area: a 10 by 10 area half outside the image is divided by
    // 50, not 100.
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty()) {
        return 0.0;
    }
    qint64 near = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bound is inclusive: with tolerance 12, a red of 200 matches 212 but not 213.
            // Alpha is not compared.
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
            // Forcing alpha to opaque makes pixels that differ only in alpha count as one colour.
            // An empty overlap yields 0.
            seen.insert(image.pixel(x, y) | 0xff000000u);
        }
    }
    return int(seen.size());
}

bool nearColour(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

Ink ink(const QImage& image, const QRect& area, int tolerance)
{
    const QRect clipped = area.intersected(image.rect());
    Ink result;
    if (clipped.isEmpty()) {
        return result;
    }
    std::unordered_map<QRgb, int> counts;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    QRgb ground = 0;
    int most = 0;
    for (const auto& [pixel, count] : counts) {
        if (count > most) {
            ground = pixel;
            most = count;
        }
    }
    result.ground = QColor::fromRgb(ground);
    // Sums the channel differences: from a white ground, black is 765 away and a mid grey of 128
    // is 381, so black is taken as the ink.
    const auto distance = [ground](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(ground)) + std::abs(qGreen(pixel) - qGreen(ground)) +
               std::abs(qBlue(pixel) - qBlue(ground));
    };
    QRgb farthest = ground;
    for (const auto& entry : counts) {
        if (distance(entry.first) > distance(farthest)) {
            farthest = entry.first;
        }
    }
    // Only one colour is present, so the ink colour stays invalid and the count 0.
    if (farthest == ground) {
        return result;
    }
    result.colour = QColor::fromRgb(farthest);
    // Nearby shades count as ink too: for black ink and tolerance 8, every channel may be up to 8.
    for (const auto& [pixel, count] : counts) {
        if (nearColour(QColor::fromRgb(pixel), result.colour, tolerance)) {
            result.pixels += count;
        }
    }
    return result;
}

} // namespace PixelProbe
