#pragma once

#include "Services/Popup/MiniatureSlide.h"

#include "AppCore/PopupAnchor.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class DesktopWindow;
class QGraphicsOpacityEffect;
class QPainter;
class QVariantAnimation;
class QWidget;

// The card a miniature popup shows all it has on: a widget that fills its
// window, or, while it slides in from the screen edge or out to it, stands
// in a window widened to the edge. It folds the miniature's controls away
// (compact) and brings them back with a short fade, slides, and keeps the
// window's visible and clickable shape on the card.
//
// The popup window builds it for a miniature and puts its views on
// `widget()`; the miniature stack presenter drives it through the window's
// adapter. Main thread only.
class MiniatureCard : public QObject {
    Q_OBJECT

public:
    // `window` is the popup's window; `rounded`: a compositor draws its
    // corners (without one the window is masked to what shows).
    MiniatureCard(QWidget& window, DesktopWindow& desktop, bool rounded);
    ~MiniatureCard() override;

    // What the popup shows its views on.
    QWidget* widget() const { return m_card; }

    // The layers that fold away in the compact card and fade in when it
    // expands: the controls and the hints (loading label, notices).
    void setFoldingLayers(QWidget* controls, QWidget* hints);
    // Told after every switch between compact and expanded; the window puts
    // away what belongs to the expanded card (open menus) and follows it.
    std::function<void(bool compact)> onCompactChanged;

    bool isCompact() const { return m_compact; }
    // Switches between the compact card (no controls) and the expanded
    // state (controls fade in over 0.18 s when animated).
    void setCompact(bool compact, bool animated);

    // Widens the window from the screen edge (`side`) to the card plus a
    // margin, clipped to `screenFrame` (Qt global coordinates), and puts
    // the card at its outside point (`outside`, ready to slide in) or at
    // home (ready to slide out). Preparing again keeps the first base, so
    // an interrupted card returns to its real rectangle. Every preparation
    // starts a new slide token; only the newest slide's completion runs.
    void prepareSlide(PopupAnchor::Horizontal side, const QRect& screenFrame, bool outside);
    // Slides the card home (`in`) or outside over 0.3 s with `curve`, or at
    // once when not `animated`. Sliding in ends with the window shrunk back
    // to the card. `completion` runs after the slide only when no newer
    // slide was prepared and the card still exists; without a prepared
    // slide it runs at once.
    void slideCard(bool in, const QEasingCurve& curve, bool animated, std::function<void()> completion);
    bool isSliding() const { return m_slide.isSliding(); }
    // The slide under way; none when the card fills its window.
    std::optional<SlideGeometry> slide() const { return m_slide.geometry(); }

    // Lets the pointer through to what lies below (a card that slides in),
    // or takes it again on all the window shows.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouse; }

    // The window took a new size: a card that does not slide fills it.
    void windowResized();
    // While the card slides in its widened window, the soft shadow around it
    // (drawn on the window, which is clear there).
    void paintSlideShadow(QPainter& painter) const;

private:
    void settleSlide();
    void updateShape();

    QWidget& m_window;
    DesktopWindow& m_desktop;
    bool m_rounded;
    QWidget* m_card = nullptr;
    QWidget* m_controls = nullptr;
    QWidget* m_hints = nullptr;
    QGraphicsOpacityEffect* m_controlsOpacity = nullptr;
    QGraphicsOpacityEffect* m_hintsOpacity = nullptr;

    bool m_compact = false;
    bool m_ignoresMouse = false;
    MiniatureSlide m_slide;
    QPointer<QVariantAnimation> m_slideAnimation;
    QPointer<QVariantAnimation> m_fadeAnimation;
};
