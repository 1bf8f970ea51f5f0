#pragma once

#include "Views/Popup/MiniatureWindow.h"
#include "Views/Popup/PopupWindow.h"

#include <QPointer>
#include <QRect>

// A popup window as the miniature presenter sees it: frames converted
// between layout space and Qt's global coordinates (against the primary
// screen), the window held weakly. Once the window is gone every call does
// nothing and the queries answer neutrally.
class PopupMiniatureWindow : public MiniatureWindow {
public:
    explicit PopupMiniatureWindow(PopupWindow* window);

    PopupWindow* window() const { return m_window; }

    void installHooks(Hooks hooks) override;
    void clearHooks() override;
    bool isMiniature() const override;
    void setZoomReferenceWidth(double width) override;
    void setVolume(double volume, double durationSeconds) override;
    void setCompact(bool compact, bool animated) override;
    void setAutoClosePaused(bool paused) override;
    bool isHeldOpen() const override;
    void finishClose() override;
    void startAutoCloseClock() override;
    std::optional<AutoCloseClock> clock() const override;
    void whenPictureShown(double timeoutSeconds, std::function<void()> action) override;
    void prepareSlide(PopupAnchor::Horizontal side, const Rect& screenFrame, bool outside) override;
    void slideCard(bool in, const QEasingCurve& curve, bool animated, std::function<void()> completion) override;
    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    bool isVisible() const override;
    void setIgnoresMouseEvents(bool ignores) override;
    void orderFront() override;

    // The primary screen's geometry, against which layout space is measured.
    static QRect mainScreen();

private:
    MiniatureCard* miniatureCard() const;

    QPointer<PopupWindow> m_window;
};
