#pragma once

#include "Services/Popup/SlideGeometry.h"

#include "AppCore/PopupAnchor.h"

#include <QPointF>
#include <QRectF>

#include <optional>

// The slide of a miniature's card in from the screen edge or out to it:
// where its widened window and the card stand, and which slide is the
// newest (only the newest one's end counts). The window moves its widgets
// where this says. Rectangles in Qt global coordinates, the card's inside
// the window.
class MiniatureSlide {
public:
    const std::optional<SlideGeometry>& geometry() const { return m_geometry; }
    bool isSliding() const { return m_geometry.has_value(); }
    int token() const { return m_token; }

    // A new slide of the card that `window` shows now; preparing again
    // keeps the first card rectangle, so an interrupted card returns to its
    // real place. Every preparation makes a newer slide.
    const SlideGeometry& prepare(const QRectF& window, PopupAnchor::Horizontal side, const QRectF& screenFrame);
    // The card's rectangle in the widened window, beyond the edge or home.
    QRectF cardRect(bool outside) const;
    // Where the card goes when it slides in (home) or out.
    QPointF target(bool in) const;
    bool isNewest(int token) const { return token == m_token; }
    // The slide is over: the card's rectangle, to which the window shrinks
    // back (none when no slide was prepared).
    std::optional<QRectF> settle();

private:
    std::optional<SlideGeometry> m_geometry;
    int m_token = 0;
};
