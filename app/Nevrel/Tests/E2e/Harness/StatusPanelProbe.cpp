#include "StatusPanelProbe.h"

#include <QColor>

#include <cstdlib>

namespace {

// Text the panel writes starts this far in (14 of the card's margin and 4
// of the row's), and the column looked at stops before the shortcuts.
constexpr int textLeft = 16;
constexpr int textRight = 170;
constexpr int footerPitch = 34;

bool isInk(QColor pixel, QColor ground)
{
    return std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
               std::abs(pixel.blue() - ground.blue()) >
           150;
}

} // namespace

std::optional<ScreenWindow> StatusPanelProbe::panel() const
{
    for (const ScreenWindow& window : m_display.mappedWindows()) {
        if (!window.isPanel() && window.frame.width() == width)
            return window;
    }
    return std::nullopt;
}

QList<int> StatusPanelProbe::lineTops(const QImage& shot)
{
    QList<int> tops;
    bool inLine = false;
    for (int y = 1; y < shot.height() - 1; ++y) {
        // The card's ground on this row, in its margin just inside the border.
        const QColor ground = shot.pixelColor(6, y);
        bool ink = false;
        for (int x = textLeft; x < std::min(textRight, shot.width()) && !ink; ++x)
            ink = isInk(shot.pixelColor(x, y), ground);
        if (ink && !inLine)
            tops.append(y);
        inLine = ink;
    }
    return tops;
}

QList<int> StatusPanelProbe::footerTops(const QList<int>& lineTops)
{
    QList<int> best;
    QList<int> run;
    for (qsizetype i = 0; i < lineTops.size(); ++i) {
        const int top = lineTops[i];
        // A line with another close below it belongs to a paragraph (the
        // hint under the entries), not to an entry of one line.
        const bool paragraph = i + 1 < lineTops.size() && lineTops[i + 1] - top < footerPitch / 2;
        if (paragraph || (!run.isEmpty() && std::abs(top - run.constLast() - footerPitch) > 2)) {
            run.clear();
            if (paragraph)
                continue;
        }
        run.append(top);
        if (run.size() >= best.size())
            best = run;
    }
    return best.size() >= 3 ? best : QList<int>();
}

QList<QPoint> StatusPanelProbe::footerEntries() const
{
    const std::optional<ScreenWindow> window = panel();
    if (!window)
        return {};
    const QImage shot = m_display.grab(window->frame);
    QList<QPoint> entries;
    // The middle of a row: its text's capitals start 6 rows below its top.
    for (const int top : footerTops(lineTops(shot)))
        entries.append(window->frame.topLeft() + QPoint(textLeft + 40, top + 6));
    return entries;
}
