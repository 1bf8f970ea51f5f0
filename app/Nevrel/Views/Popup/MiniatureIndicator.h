#pragma once

#include "AppCore/MiniatureRestIndicator.h"
#include "AppCore/PopupAnchor.h"
#include "AppCore/Rect.h"

// The thin panel beside a miniature that shows the hover progress and the
// remaining auto-close time. Frames in layout space.
class MiniatureIndicator {
public:
    virtual ~MiniatureIndicator() = default;

    virtual void setSide(PopupAnchor::Horizontal side) = 0;
    virtual void layoutLayers() = 0;
    // Fills the hover bar over the hover delay.
    virtual void startHoverBar() = 0;
    virtual void stopHoverBar(bool animated) = 0;
    // Shows the rest line; an unchanged state is ignored.
    virtual void showRest(const MiniatureRestIndicator& state) = 0;

    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void orderFront() = 0;
    virtual void close() = 0;
};
