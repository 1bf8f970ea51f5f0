#include "VideoProbe.h"

#include "PixelProbe.h"

#include <QColor>

#include <algorithm>

namespace VideoProbe {

QRect videoArea(const QImage& window)
{
    const QRect all = window.rect();
    return all.adjusted(all.width() / 6, all.height() / 4, -all.width() / 6, -all.height() / 4);
}

bool showsColourBars(const QImage& window)
{
    if (window.isNull())
        return false;
    const QRect area = videoArea(window);
    int vivid = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor colour = window.pixelColor(x, y);
            const int high = std::max({colour.red(), colour.green(), colour.blue()});
            const int low = std::min({colour.red(), colour.green(), colour.blue()});
            vivid += high - low > 150 ? 1 : 0;
            ++all;
        }
    }
    return PixelProbe::distinctColours(window, area) >= 20 && all > 0 && vivid * 3 > all;
}

bool showsPicture(const QImage& window)
{
    if (window.isNull())
        return false;
    const QRect area = videoArea(window);
    int coloured = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor colour = window.pixelColor(x, y);
            const int high = std::max({colour.red(), colour.green(), colour.blue()});
            const int low = std::min({colour.red(), colour.green(), colour.blue()});
            coloured += high - low > 8 ? 1 : 0;
            ++all;
        }
    }
    return all > 0 && coloured * 4 > all;
}

bool differs(const QImage& before, const QImage& after)
{
    if (before.isNull() || after.isNull() || before.size() != after.size())
        return false;
    const QRect area = videoArea(before);
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
        }
    }
    return changed > (area.width() / 2) * (area.height() / 2) / 50;
}

} // namespace VideoProbe
