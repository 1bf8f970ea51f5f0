#pragma once

#include "Models/CameraCrop.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

// The rubber-band logic of the crop selection: drawing a new rectangle,
// moving it and resizing it by eight handles, inside a view of a given size
// with y growing downwards. Pure value, no widgets: the view forwards its
// mouse events and paints the result.
class CropSelection {
public:
    enum class Handle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
    static constexpr std::array<Handle, 8> allHandles{Handle::topLeft,    Handle::top,         Handle::topRight,
                                                      Handle::right,      Handle::bottomRight, Handle::bottom,
                                                      Handle::bottomLeft, Handle::left};

    static constexpr double minimumSize = 40.0;
    static constexpr double handleDiameter = 10.0;

    // What the pointer shows over a point.
    enum class Cursor { none, crosshair, resizeUpDown, resizeLeftRight, openHand };

    QRectF rect() const { return m_rect; }
    void setRect(const QRectF& rect) { m_rect = rect; }

    static bool isUsable(const QRectF& rect);
    bool isUsable() const { return isUsable(m_rect); }

    static QPointF handlePoint(Handle handle, const QRectF& rect);
    // The 10 × 10 square on the handle's point: left and top edges inside,
    // right and bottom edges outside.
    static bool handleContains(Handle handle, const QRectF& rect, QPointF point);

    // Each returns whether the rectangle changed (the view then repaints
    // and tells its owner).
    bool press(QPointF point);
    bool drag(QPointF point, QSizeF bounds);
    bool release();

    bool isDragging() const { return m_mode != Mode::none; }
    Cursor cursorAt(QPointF point) const;

    // The selection as fractions of the view (y from the bottom); none when
    // it is not usable or the view is empty.
    std::optional<CameraCrop> normalizedCrop(QSizeF bounds) const;

    // The rectangle with a negative width or height turned around and its
    // origin kept inside the view; the size is cut at the right and bottom
    // edges.
    static QRectF clamped(QRectF rect, QSizeF bounds);
    // A moved rectangle kept inside the view at its full size: only the
    // origin is clamped (a rectangle larger than the view is cut).
    static QRectF clampedMove(QRectF rect, QSizeF bounds);
    static QRectF resized(Handle handle, const QRectF& rect, QPointF point);

private:
    enum class Mode { none, creating, moving, resizing };

    QRectF m_rect;
    Mode m_mode = Mode::none;
    QPointF m_start;
    QRectF m_startRect;
    Handle m_handle = Handle::topLeft;
};
