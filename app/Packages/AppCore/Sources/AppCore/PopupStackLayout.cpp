/*
 * Computes frames for a stack of popups with y pointing up, so stacking downwards subtracts from a
 * running top. For full popups, frames tries one column, then more, asking split and scale about
 * each count, and hands the chosen columns and scale to place. For miniatures, miniatureFrames
 * fills a single column without scaling it to fit, then lets liftExpanded pull an expanded one
 * back above the lower edge. Results keep the order of the input sizes.
 */
#include "AppCore/PopupStackLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A later column count must beat the best scale by more than this to win,
// so a tie keeps fewer columns.
constexpr double scaleTieTolerance = 0.0001;
// Rounding slack when checking the minimum height.
constexpr double heightTolerance = 0.5;

double sideX(double width, PopupAnchor::Horizontal side, Rect area)
{
    switch (side) {
    case PopupAnchor::Horizontal::leading:
        return area.minX();
    case PopupAnchor::Horizontal::center:
        return std::round(area.midX() - width / 2.0);
    case PopupAnchor::Horizontal::trailing:
        return area.maxX() - width;
    }
    return area.minX();
}

} // namespace

// Takes the smallest column count whose scale either needs no shrinking or leaves every popup tall
// enough. If none does, the count with the clearly largest scale wins.
QList<Rect> PopupStackLayout::frames(const QList<Size>& sizes, PopupAnchor anchor, Rect visible, double margin,
                                     double gap, double minimumHeight)
{
    if (sizes.isEmpty()) {
        return {};
    }
    const Rect area = miniatureArea(visible, margin);

    QList<Size> raised;
    raised.reserve(sizes.size());
    for (const Size& size : sizes) {
        // Sides of at least 1 keep the divisions in scale away from zero.
        raised.append({std::max(size.width, 1.0), std::max(size.height, 1.0)});
    }

    QList<int> indices;
    for (int i = 0; i < raised.size(); ++i) {
        indices.append(i);
    }

    const int n = static_cast<int>(raised.size());
    QList<QList<int>> chosenColumns;
    double chosenScale = 0.0;
    bool chosen = false;
    QList<QList<int>> bestColumns;
    double bestScale = 0.0;
    for (int k = 1; k <= n; ++k) {
        const QList<QList<int>> columns = split(indices, k);
        const double s = scale(columns, raised, area.size, gap);
        const bool tallEnough = std::all_of(raised.cbegin(), raised.cend(), [&](const Size& size) {
            // A popup already lower than the minimum only has to keep its own height. With a
            // minimum of 100, a popup 270 high needs at least 99.5, one 80 high needs 79.5.
            return size.height * s >= std::min(minimumHeight, size.height) - heightTolerance;
        });
        if (s >= 1.0 || tallEnough) {
            chosenColumns = columns;
            chosenScale = s;
            chosen = true;
            break;
        }
        if (k == 1 || s > bestScale + scaleTieTolerance) {
            bestColumns = columns;
            bestScale = s;
        }
    }
    if (!chosen) {
        chosenColumns = bestColumns;
        chosenScale = bestScale;
    }
    return place(chosenColumns, raised, chosenScale, anchor, area, gap);
}

// Cuts the list into runs of rounded-up length, so there can be fewer than k of them: for k = 3,
// five indices give runs of 2, 2 and 1, but four give 2 and 2.
QList<QList<int>> PopupStackLayout::split(const QList<int>& indices, int k)
{
    const qsizetype parts = std::max(k, 1);
    const qsizetype chunk = (indices.size() + parts - 1) / parts;
    QList<QList<int>> chunks;
    for (qsizetype start = 0; start < indices.size(); start += chunk) {
        chunks.append(indices.mid(start, chunk));
    }
    return chunks;
}

// Returns the largest factor, at most 1, at which each column's height and the widths of all
// columns together fit the area, but no less than 0.01.
double PopupStackLayout::scale(const QList<QList<int>>& columns, const QList<Size>& sizes, Size area, double gap)
{
    constexpr double unlimited = std::numeric_limits<double>::infinity();

    double heightScale = 1.0;
    double totalWidth = 0.0;
    for (const QList<int>& column : columns) {
        if (column.isEmpty()) {
            continue;
        }
        double heights = 0.0;
        double widest = 0.0;
        for (const int index : column) {
            heights += sizes.at(index).height;
            widest = std::max(widest, sizes.at(index).width);
        }
        // A column of zero height sets no limit (and must not divide by 0).
        if (heights > 0.0) {
            // Gaps do not shrink, so they come off before dividing. Three popups 270 high with gap
            // 10 in a height of 600 give (600 - 20) / 810, about 0.72.
            const double fit = (area.height - static_cast<double>(column.size() - 1) * gap) / heights;
            heightScale = std::min(heightScale, fit);
        }
        totalWidth += widest;
    }
    const double widthScale =
        totalWidth > 0.0 ? (area.width - static_cast<double>(columns.size() - 1) * gap) / totalWidth : unlimited;
    return std::max(0.01, std::min(widthScale, heightScale));
}

QList<Rect> PopupStackLayout::place(const QList<QList<int>>& columns, const QList<Size>& sizes, double scale,
                                    PopupAnchor anchor, Rect area, double gap)
{
    QList<Size> scaled;
    scaled.reserve(sizes.size());
    for (const Size& size : sizes) {
        // Rounding down keeps the scaled sums within the room that scale worked out; rounding up
        // could push a column past the edge.
        scaled.append({std::floor(size.width * scale), std::floor(size.height * scale)});
    }

    QList<double> columnWidths;
    double total = 0.0;
    for (const QList<int>& column : columns) {
        double widest = 0.0;
        for (const int index : column) {
            widest = std::max(widest, scaled.at(index).width);
        }
        columnWidths.append(widest);
        total += widest;
    }

    const double columnGaps = static_cast<double>(columns.size() - 1) * gap;
    double x = area.minX();
    switch (anchor.horizontal) {
    case PopupAnchor::Horizontal::leading:
        x = area.minX();
        break;
    case PopupAnchor::Horizontal::center:
        x = std::round(area.midX() - (total + columnGaps) / 2.0);
        break;
    case PopupAnchor::Horizontal::trailing:
        x = area.maxX();
        break;
    }

    QList<Rect> result(sizes.size());
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const QList<int>& column = columns.at(c);
        const double columnWidth = columnWidths.at(c);
        double columnX = x;
        // From the right edge the columns grow leftwards, and x is the right end of the next
        // column. Otherwise x is its left end and moves right.
        if (anchor.horizontal == PopupAnchor::Horizontal::trailing) {
            columnX = x - columnWidth;
            x -= columnWidth + gap;
        } else {
            x += columnWidth + gap;
        }

        double columnHeight = static_cast<double>(column.size() - 1) * gap;
        for (const int index : column) {
            columnHeight += scaled.at(index).height;
        }
        double top = area.maxY();
        switch (anchor.vertical) {
        case PopupAnchor::Vertical::top:
            top = area.maxY();
            break;
        case PopupAnchor::Vertical::middle:
            top = std::round(area.midY() + columnHeight / 2.0);
            break;
        case PopupAnchor::Vertical::bottom:
            top = area.minY() + columnHeight;
            break;
        }

        QList<int> members = column;
        // Filling still runs from top to bottom, so reversing puts the column's first popup
        // nearest the lower edge.
        if (anchor.vertical == PopupAnchor::Vertical::bottom) {
            std::reverse(members.begin(), members.end());
        }
        for (const int index : members) {
            const Size size = scaled.at(index);
            double memberX = columnX;
            switch (anchor.horizontal) {
            case PopupAnchor::Horizontal::leading:
                memberX = columnX;
                break;
            case PopupAnchor::Horizontal::center:
                memberX = std::round(columnX + (columnWidth - size.width) / 2.0);
                break;
            case PopupAnchor::Horizontal::trailing:
                memberX = columnX + columnWidth - size.width;
                break;
            }
            result[index] = Rect(memberX, top - size.height, size.width, size.height);
            top -= size.height + gap;
        }
    }
    return result;
}

// Expects frames stacked from top to bottom in index order. The expanded frame moves only when it
// hangs below the area, and the frames it displaces are restacked beneath it. An index out of
// range changes nothing.
QList<Rect> PopupStackLayout::liftExpanded(QList<Rect> frames, int expandedIndex, PopupAnchor::Horizontal side,
                                           Rect area, double gap)
{
    if (expandedIndex < 0 || expandedIndex >= frames.size()) {
        return frames;
    }
    const Rect expanded = frames.at(expandedIndex);
    if (!(expanded.minY() < area.minY())) {
        return frames;
    }

    // Raised just enough to rest on the lower edge, and never lowered. With an area from 0 to 800
    // and a frame 270 high whose top is at 200, the new top is 270.
    const double top = std::max(expanded.maxY(), std::min(area.minY() + expanded.height(), area.maxY()));
    const Rect lifted = miniatureFrame(expanded.size, top, side, area);
    frames[expandedIndex] = lifted;

    QList<int> toMove;
    for (int i = 0; i < expandedIndex; ++i) {
        // An earlier frame moves only if the lifted one would reach it or come closer than the
        // gap.
        if (frames.at(i).minY() < top + gap) {
            toMove.append(i);
        }
    }
    for (int i = expandedIndex + 1; i < frames.size(); ++i) {
        toMove.append(i);
    }

    // Displaced earlier frames come first, then the later ones, and they may end up under the
    // lower edge of the area.
    double runningTop = lifted.minY() - gap;
    for (const int index : toMove) {
        const Rect moved = miniatureFrame(frames.at(index).size, runningTop, side, area);
        frames[index] = moved;
        runningTop -= moved.height() + gap;
    }
    return frames;
}

Rect PopupStackLayout::miniatureArea(Rect visible, double margin)
{
    // A margin above half a side is cut to that half, so a width of 30 with margin 20 shrinks to
    // zero and not below.
    return visible.insetBy(std::min(margin, visible.width() / 2.0), std::min(margin, visible.height() / 2.0));
}

Size PopupStackLayout::miniatureSize(Size full, bool expanded, Rect area, double miniWidth)
{
    const double w = std::max(1.0, full.width);
    const double h = std::max(1.0, full.height);
    if (!expanded) {
        // Keeps the proportions: 480 by 270 at a miniature width of 160 gives a height of 90.
        return {miniWidth, std::round(h * miniWidth / w)};
    }
    // The 1.0 stops an expanded popup from growing beyond its full size.
    const double s = std::min({1.0, area.width() / w, area.height() / h});
    return {std::floor(w * s), std::floor(h * s)};
}

Rect PopupStackLayout::miniatureFrame(Size size, double top, PopupAnchor::Horizontal side, Rect area)
{
    return {sideX(size.width, side, area), top - size.height, size.width, size.height};
}

// Hangs one column from the upper edge, each frame's height setting where the next begins.
// liftExpanded runs only on the finished stack, because it needs the frames on both sides of the
// expanded one.
QList<Rect> PopupStackLayout::miniatureFrames(const QList<Size>& fullSizes, std::optional<int> expandedIndex,
                                              PopupAnchor::Horizontal side, Rect visible, double margin,
                                              double miniWidth, double gap)
{
    const Rect area = miniatureArea(visible, margin);
    QList<Rect> result;
    result.reserve(fullSizes.size());
    double top = area.maxY();
    for (qsizetype i = 0; i < fullSizes.size(); ++i) {
        const bool expanded = expandedIndex && *expandedIndex == i;
        const Rect frame = miniatureFrame(miniatureSize(fullSizes.at(i), expanded, area, miniWidth), top, side, area);
        result.append(frame);
        top -= frame.height() + gap;
    }
    if (expandedIndex) {
        return liftExpanded(result, *expandedIndex, side, area, gap);
    }
    return result;
}
