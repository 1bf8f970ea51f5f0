/*
 * Keeps one rectangle and a mode that says what the running drag does to it. A press picks the
 * mode from what lies under the point, each drag works out the rectangle anew from what was stored
 * at the press, and the release ends the mode. A drag without a press changes nothing. A rectangle
 * below the minimum size can be neither moved nor resized, so a press on it starts a new one.
 */
#include "Views/Popup/CropSelection.h"

#include <algorithm>
#include <cmath>

bool CropSelection::isUsable(const QRectF& rect)
{
    // Both sides must reach the minimum: 40 × 40 is usable, 200 × 39 is not.
    return rect.width() >= minimumSize && rect.height() >= minimumSize;
}

QPointF CropSelection::handlePoint(Handle handle, const QRectF& r)
{
    const double minX = r.x();
    const double maxX = r.x() + r.width();
    const double midX = r.x() + r.width() / 2.0;
    const double minY = r.y();
    const double maxY = r.y() + r.height();
    const double midY = r.y() + r.height() / 2.0;
    switch (handle) {
    case Handle::topLeft:
        return {minX, minY};
    case Handle::top:
        return {midX, minY};
    case Handle::topRight:
        return {maxX, minY};
    case Handle::right:
        return {maxX, midY};
    case Handle::bottomRight:
        return {maxX, maxY};
    case Handle::bottom:
        return {midX, maxY};
    case Handle::bottomLeft:
        return {minX, maxY};
    case Handle::left:
        break;
    }
    return {minX, midY};
}

bool CropSelection::handleContains(Handle handle, const QRectF& rect, QPointF point)
{
    // For a corner at (100, 100) the square takes x from 95 up to, but not including, 105, and y
    // likewise.
    const QPointF centre = handlePoint(handle, rect);
    const double half = handleDiameter / 2.0;
    return point.x() >= centre.x() - half && point.x() < centre.x() + half && point.y() >= centre.y() - half &&
           point.y() < centre.y() + half;
}

bool CropSelection::press(QPointF point)
{
    // Handles come before the inside, as their squares reach into the rectangle. On a usable one,
    // neighbouring handle points are at least 20 apart, so the 10 wide squares do not overlap and
    // the order of the search does not matter.
    for (Handle handle : allHandles) {
        if (handleContains(handle, m_rect, point)) {
            if (isUsable()) {
                m_mode = Mode::resizing;
                m_handle = handle;
                m_startRect = m_rect;
                return false;
            }
            // Too small to resize: falls through to drawing a new rectangle.
            break;
        }
    }
    const bool inside = point.x() >= m_rect.x() && point.x() <= m_rect.x() + m_rect.width() &&
                        point.y() >= m_rect.y() && point.y() <= m_rect.y() + m_rect.height();
    if (isUsable() && inside) {
        m_mode = Mode::moving;
        m_start = point;
        m_startRect = m_rect;
        return false;
    }
    // The old rectangle is replaced at once by an empty one at the point, which is why this path
    // reports a change.
    m_mode = Mode::creating;
    m_start = point;
    m_rect = QRectF(point.x(), point.y(), 0, 0);
    return true;
}

bool CropSelection::drag(QPointF point, QSizeF bounds)
{
    // While the button is held, positions outside the view arrive too. In a view of 320 × 180,
    // (350, -5) becomes (320, 0).
    const QPointF p(std::min(std::max(point.x(), 0.0), bounds.width()),
                    std::min(std::max(point.y(), 0.0), bounds.height()));
    switch (m_mode) {
    case Mode::none:
        return false;
    case Mode::creating:
        // The smaller coordinate becomes the origin, so drawing works in every direction: from
        // (100, 80) to (60, 120) gives x 60, y 80 and 40 × 40.
        m_rect = clamped(QRectF(std::min(p.x(), m_start.x()), std::min(p.y(), m_start.y()),
                                std::abs(p.x() - m_start.x()), std::abs(p.y() - m_start.y())),
                         bounds);
        return true;
    case Mode::moving:
        // Measured from the rectangle at the press, not from the last step, so a move stopped at
        // an edge does not add up an offset.
        m_rect = clampedMove(m_startRect.translated(p - m_start), bounds);
        return true;
    case Mode::resizing:
        // The resized rectangle can have a negative size when a handle is pulled past the opposite
        // edge; clamped turns it around.
        m_rect = clamped(resized(m_handle, m_startRect, p), bounds);
        return true;
    }
    return false;
}

bool CropSelection::release()
{
    // Only a newly drawn rectangle is dropped for being too small. One that was resized below the
    // minimum stays.
    const bool discard = m_mode == Mode::creating && !isUsable();
    m_mode = Mode::none;
    if (discard) {
        m_rect = QRectF();
        return true;
    }
    return false;
}

CropSelection::Cursor CropSelection::cursorAt(QPointF point) const
{
    if (!isUsable())
        return Cursor::none;
    for (Handle handle : allHandles) {
        if (!handleContains(handle, m_rect, point))
            continue;
        switch (handle) {
        case Handle::top:
        case Handle::bottom:
            return Cursor::resizeUpDown;
        case Handle::left:
        case Handle::right:
            return Cursor::resizeLeftRight;
        default:
            return Cursor::crosshair;
        }
    }
    // Over a usable rectangle but off its handles, the open hand offers a move.
    return m_rect.contains(point) ? Cursor::openHand : Cursor::none;
}

std::optional<CameraCrop> CropSelection::normalizedCrop(QSizeF bounds) const
{
    // Written as "not greater than 0" so that a NaN size is refused as well.
    if (!isUsable() || !(bounds.width() > 0) || !(bounds.height() > 0))
        return std::nullopt;
    CameraCrop crop;
    crop.x = m_rect.x() / bounds.width();
    // Turns y around, as the fractions count from the bottom. In a view 180 high, a rectangle at y
    // = 20 with height 90 ends at 110, leaving 70 below it: 70 / 180, about 0.39.
    crop.y = (bounds.height() - (m_rect.y() + m_rect.height())) / bounds.height();
    crop.width = m_rect.width() / bounds.width();
    crop.height = m_rect.height() / bounds.height();
    crop.originalWidth = 0;
    crop.originalHeight = 0;
    return crop;
}

QRectF CropSelection::clamped(QRectF r, QSizeF bounds)
{
    double x = r.x();
    double y = r.y();
    double width = r.width();
    double height = r.height();
    // A width of -30 at x = 100 becomes 30 at x = 70. This must come before the limits below,
    // which expect positive sizes.
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    // Cuts from the origin limited above: x = 300 with width 60 in a view 320 wide leaves a width
    // of 20.
    if (x + width > bounds.width())
        width = bounds.width() - x;
    if (y + height > bounds.height())
        height = bounds.height() - y;
    return {x, y, width, height};
}

QRectF CropSelection::clampedMove(QRectF r, QSizeF bounds)
{
    const double width = std::min(r.width(), bounds.width());
    const double height = std::min(r.height(), bounds.height());
    // A width of 100 in a view 320 wide lets x run from 0 to 220. The inner max keeps the upper
    // limit from falling below 0, which std::clamp does not allow.
    const double x = std::clamp(r.x(), 0.0, std::max(bounds.width() - width, 0.0));
    const double y = std::clamp(r.y(), 0.0, std::max(bounds.height() - height, 0.0));
    return {x, y, width, height};
}

QRectF CropSelection::resized(Handle handle, const QRectF& r, QPointF p)
{
    const double x = r.x();
    const double y = r.y();
    const double w = r.width();
    const double h = r.height();
    const double maxX = x + w;
    const double maxY = y + h;
    // The edges opposite the handle stay where they were. The result may have a negative size: x =
    // 50, width 100 and the right handle pulled to 30 give a width of -20, so callers pass it
    // through clamped.
    switch (handle) {
    case Handle::topLeft:
        return {p.x(), p.y(), maxX - p.x(), maxY - p.y()};
    case Handle::top:
        return {x, p.y(), w, maxY - p.y()};
    case Handle::topRight:
        return {x, p.y(), p.x() - x, maxY - p.y()};
    case Handle::right:
        return {x, y, p.x() - x, h};
    case Handle::bottomRight:
        return {x, y, p.x() - x, p.y() - y};
    case Handle::bottom:
        return {x, y, w, p.y() - y};
    case Handle::bottomLeft:
        return {p.x(), y, maxX - p.x(), p.y() - y};
    case Handle::left:
        break;
    }
    return {p.x(), y, maxX - p.x(), h};
}
