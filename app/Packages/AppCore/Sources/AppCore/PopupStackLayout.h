#pragma once

#include "AppCore/PopupAnchor.h"
#include "AppCore/Rect.h"
#include "AppCore/Size.h"

#include <QList>

#include <optional>

// Where open popups stand: full popups in one or more columns at a screen
// edge, shrunk by one common factor when they do not fit, and the column of
// miniatures. Pure functions; all geometry in points with y pointing up.
class PopupStackLayout {
public:
    PopupStackLayout() = delete;

    static constexpr double gap = 12.0;
    static constexpr double minimumHeight = 160.0;
    static constexpr double miniatureWidth = 200.0;
    static constexpr double miniatureGap = 20.0;

    // One frame per size, in the order of `sizes`. Uses as few columns as
    // keep every popup at least `minimumHeight` tall (or its own height when
    // smaller); when no number of columns does, the one that shrinks least.
    static QList<Rect> frames(const QList<Size>& sizes, PopupAnchor anchor, Rect visible, double margin, double gap,
                              double minimumHeight);

    // Consecutive chunks of ceil(count / k) indices; fewer than k chunks
    // when the division leaves some empty. A k below 1 counts as 1.
    static QList<QList<int>> split(const QList<int>& indices, int k);

    // The common shrink factor for the columns in `area`: between 0.01 and 1.
    // Every index in `columns` must be a valid index of `sizes`.
    static double scale(const QList<QList<int>>& columns, const QList<Size>& sizes, Size area, double gap);

    // Moves an expanded miniature that reaches below `area` back up (its
    // bottom edge onto the area's bottom edge, never above its top) and
    // stacks the miniatures it would cover, and all after it, below it.
    static QList<Rect> liftExpanded(QList<Rect> frames, int expandedIndex, PopupAnchor::Horizontal side, Rect area,
                                    double gap);

    // `visible` inset by the margin, at most by half of each side.
    static Rect miniatureArea(Rect visible, double margin);
    static Size miniatureSize(Size full, bool expanded, Rect area, double miniWidth);
    // A frame of `size` whose top edge is at `top`, on `side` of `area`.
    static Rect miniatureFrame(Size size, double top, PopupAnchor::Horizontal side, Rect area);
    // The miniature column from the top of the area down, the item at
    // `expandedIndex` at its expanded size.
    static QList<Rect> miniatureFrames(const QList<Size>& fullSizes, std::optional<int> expandedIndex,
                                       PopupAnchor::Horizontal side, Rect visible, double margin, double miniWidth,
                                       double gap);

private:
    static QList<Rect> place(const QList<QList<int>>& columns, const QList<Size>& sizes, double scale,
                             PopupAnchor anchor, Rect area, double gap);
};
