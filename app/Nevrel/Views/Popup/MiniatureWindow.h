#pragma once

#include "Services/Popup/PopupCloseHook.h"

#include "AppCore/AutoCloseClock.h"
#include "AppCore/PopupAnchor.h"
#include "AppCore/Rect.h"

#include <QEasingCurve>

#include <functional>
#include <optional>

// What the miniature stack presenter needs of a popup window. Frames are
// in layout space (y-up, origin at the bottom left of the main screen).
// `PopupMiniatureWindow` adapts the real popup; tests use a fake.
class MiniatureWindow {
public:
    // The presenter's answers to the window's reports.
    struct Hooks {
        std::function<void(bool inside)> onHoverChange;
        // Whether a click on the compact card closes it.
        std::function<bool()> compactClickCloses;
        // Takes the window's close (the card slides out first); the window
        // gets it as its own close hook.
        PopupCloseHook closeInterceptor;
    };

    virtual ~MiniatureWindow() = default;

    virtual void installHooks(Hooks hooks) = 0;
    virtual void clearHooks() = 0;

    virtual bool isMiniature() const = 0;
    virtual void setZoomReferenceWidth(double width) = 0;
    virtual void setVolume(double volume, double durationSeconds) = 0;
    virtual void setCompact(bool compact, bool animated) = 0;
    virtual void setAutoClosePaused(bool paused) = 0;
    virtual bool isHeldOpen() const = 0;
    virtual void finishClose() = 0;
    virtual void startAutoCloseClock() = 0;
    virtual std::optional<AutoCloseClock> clock() const = 0;
    // Runs `action` once: at the first picture or after `timeoutSeconds`.
    virtual void whenPictureShown(double timeoutSeconds, std::function<void()> action) = 0;

    virtual void prepareSlide(PopupAnchor::Horizontal side, const Rect& screenFrame, bool outside) = 0;
    // `completion` runs only when no newer slide was prepared meanwhile.
    virtual void slideCard(bool in, const QEasingCurve& curve, bool animated, std::function<void()> completion) = 0;

    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual bool isVisible() const = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    // Shows the window in front without activating the application.
    virtual void orderFront() = 0;
};
