/*
 * Draws a rounded rectangle into a transparent image, blurs it, and keeps the result under all the
 * values that shaped it. shadow() answers from the map when it can and calls blurred() otherwise.
 * blurred() runs boxPass() three times along each row and then each column, one colour channel at
 * a time.
 */
#include "Views/Settings/Appearance/ShadowCache.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

// Holds at most this many sizes; the growing miniature passes through
// many, so the oldest are dropped wholesale.
constexpr int maximumEntries = 96;

// Replaces each value by the mean of the 2 * radius + 1 values around it, counting those beyond
// the ends as 0. A running sum makes the cost independent of the radius. With radius 1, 0 0 9 0 0
// becomes 0 3 3 3 0. `out` must be as long as `line`; it's needed because the sum still reads old
// values after their place is done.
void boxPass(std::vector<int>& line, std::vector<int>& out, int radius)
{
    const int n = static_cast<int>(line.size());
    const int window = 2 * radius + 1;
    long sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        sum += (i >= 0 && i < n) ? line[static_cast<std::size_t>(i)] : 0;
    }
    for (int i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<int>(sum / window);
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        sum -= (leaving >= 0) ? line[static_cast<std::size_t>(leaving)] : 0;
        sum += (entering < n) ? line[static_cast<std::size_t>(entering)] : 0;
    }
    line.swap(out);
}

} // namespace

QImage ShadowCache::blurred(const QImage& source, int radius)
{
    // Premultiplied colour lets the channels be averaged separately without transparent pixels
    // tinting the edge. The source stays untouched, as scanLine() detaches a shared image.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0) {
        return image;
    }
    const int w = image.width();
    const int h = image.height();
    // Three passes spread a pixel by three times this radius: a blur of 4 gives 2 and a reach of
    // 6, within the margin of 8 that shadow() leaves.
    const int boxRadius = std::max(1, radius / 2);
    for (int channel = 0; channel < 4; ++channel) {
        const int shift = channel * 8;
        std::vector<int> line;
        std::vector<int> out;
        line.resize(static_cast<std::size_t>(w));
        out.resize(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                line[static_cast<std::size_t>(x)] = static_cast<int>((row[x] >> shift) & 0xFF);
            }
            for (int pass = 0; pass < 3; ++pass) {
                boxPass(line, out, boxRadius);
            }
            for (int x = 0; x < w; ++x) {
                row[x] = (row[x] & ~(0xFFu << shift)) | (static_cast<QRgb>(line[static_cast<std::size_t>(x)]) << shift);
            }
        }
        // boxPass() takes its length from the vector, so both must change from row to column
        // length.
        line.resize(static_cast<std::size_t>(h));
        out.resize(static_cast<std::size_t>(h));
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                line[static_cast<std::size_t>(y)] =
                    static_cast<int>((reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] >> shift) & 0xFF);
            }
            for (int pass = 0; pass < 3; ++pass) {
                boxPass(line, out, boxRadius);
            }
            for (int y = 0; y < h; ++y) {
                QRgb& pixel = reinterpret_cast<QRgb*>(image.scanLine(y))[x];
                pixel = (pixel & ~(0xFFu << shift)) | (static_cast<QRgb>(line[static_cast<std::size_t>(y)]) << shift);
            }
        }
    }
    return image;
}

const QImage& ShadowCache::shadow(QSize size, int radius, int blur, QColor colour)
{
    const auto key = std::make_tuple(size.width(), size.height(), radius, blur, colour.rgba());
    const auto found = m_images.find(key);
    if (found != m_images.end()) {
        return found->second;
    }
    // Clearing destroys every image, so a reference returned earlier is valid only until the next
    // call.
    if (m_images.size() >= static_cast<std::size_t>(maximumEntries)) {
        m_images.clear();
    }
    const int margin = 2 * std::max(blur, 0);
    QImage shape(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // The painter must end before the image is blurred, hence the scope.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, size.width(), size.height()), radius, radius);
        painter.fillPath(path, colour);
    }
    return m_images.emplace(key, blurred(shape, blur)).first->second;
}
