#pragma once

#include "Platform/Timers.h"
#include "Views/Popup/MiniatureAnimator.h"
#include "Views/Popup/MiniatureIndicator.h"
#include "Views/Popup/MiniatureWindow.h"

#include "AppCore/Date.h"
#include "AppCore/MiniatureHoverGuard.h"
#include "AppCore/MiniatureStack.h"
#include "AppCore/Point.h"
#include "AppCore/PopupAnchor.h"
#include "AppCore/Rect.h"
#include "AppCore/Size.h"

#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PopupWindow;

// Shows every miniature popup of the program: places the windows in the
// column at the screen edge, slides them in and out, arms and expands the
// one the pointer rests on, collapses it when the pointer leaves, draws the
// remaining-time line and sets the miniatures' volume. The geometry and
// phases live in a `MiniatureStack`; this object turns window reports and
// timer ticks into stack operations and moves the windows to the frames the
// stack hands back.
//
// Windows, indicator panels, timers, animations, the clock and the pointer
// come through small interfaces (`Platform`), so the behaviour runs without
// a screen. All frames are in layout space (y-up). Main thread only; every
// callback it hands out holds it weakly.
//
// It keeps no list of its own of the miniatures that are open: each
// miniature's card (window, time panel, the state of its moves) belongs to
// the caller, which finds it by the popup's id, and the stack holds the
// column's order and geometry.
//
// Long because hover, growth, slides and the time line are one sequence of
// phases over the same windows and timers; split apart they would each
// need the others' state. The arithmetic is in MiniatureStack and
// MiniatureMotion.
class MiniatureStackPresenter : public QObject {
    Q_OBJECT

public:
    using Stack = MiniatureStack<QUuid>;
    using Frames = Stack::Frames;

    // What the presenter holds of one miniature. The caller keeps it, empty,
    // findable from before `add` until after `remove`; `add` fills it in.
    struct Card {
        std::shared_ptr<MiniatureWindow> window;
        std::shared_ptr<MiniatureIndicator> indicator;
        int animationToken = 0;
        bool isAnimating = false;
        bool isWaitingForPicture = false;
        bool isSlidingIn = false;
    };
    // The card of a popup; null when the caller holds none.
    using Cards = std::function<Card*(const QUuid&)>;

    // Built anew by the controller at every call.
    struct Environment {
        PopupAnchor::Horizontal side = PopupAnchor::Horizontal::trailing;
        // Visible frame of the target screen.
        Rect visible;
        // Full frame of the target screen; the cards slide within it.
        Rect screenFrame;
        double margin = 0;
        // Volume of a miniature that is not expanded, 0...1.
        double volume = 0;
        std::function<std::optional<Size>(const QUuid&)> fullSize;
    };

    struct Platform {
        // Empty: the system clock.
        std::function<Date()> clock;
        // The pointer in layout space.
        std::function<Point()> pointer;
        // Read at every decision.
        std::function<bool()> reduceMotion;
        MiniatureAnimator* animator = nullptr;
        Timers* timers = nullptr;
        std::function<std::shared_ptr<MiniatureIndicator>(PopupAnchor::Horizontal)> makeIndicator;
    };

    static constexpr double miniWidth = 200;
    static constexpr double columnGap = 20;

    MiniatureStackPresenter(std::function<Environment()> environment, Platform platform, Cards cards,
                            QObject* parent = nullptr);
    ~MiniatureStackPresenter() override;

    // The real popup window (wrapped in a `PopupMiniatureWindow`). The
    // popup's card must be findable; a popup already in the column or
    // without a card is left alone.
    void add(const QUuid& id, PopupWindow* window, Size fullSize, bool slidesInAtOnce);
    void add(const QUuid& id, std::shared_ptr<MiniatureWindow> window, Size fullSize, bool slidesInAtOnce);
    bool contains(const QUuid& id) const;
    // Forgets a miniature whose window has closed.
    void remove(const QUuid& id);
    void relayout();
    void applyVolume();
    std::optional<MiniaturePhase> phase(const QUuid& id) const { return m_stack.phase(id); }

    // For tests and diagnostics.
    const Stack& stack() const { return m_stack; }
    const MiniatureHoverGuard& hoverGuard() const { return m_hoverGuard; }
    bool isTicking() const { return bool(m_tickTimer); }
    std::optional<QUuid> armedTimerID() const;
    bool isAnimating(const QUuid& id) const;
    bool isSlidingIn(const QUuid& id) const;
    bool isWaitingForPicture(const QUuid& id) const;
    int animationToken(const QUuid& id) const;
    MiniatureIndicator* indicator(const QUuid& id) const;
    // Runs one tick now.
    void tick();

private:
    // The card of a miniature in the column.
    Card* entry(const QUuid& id) const;
    // The miniatures in the column, in its order, each with its card.
    QList<std::pair<QUuid, Card*>> entries() const;
    Date now() const;
    Point pointer() const;
    bool reduceMotion() const;
    bool pointerInside(const Rect& frame, double slack = 0) const;

    void syncEnvironment(const Environment& env, bool instant);
    void hoverChanged(const QUuid& id, bool inside);
    void beginHover(const QUuid& id);
    void endHover(const QUuid& id);
    void cancelArmTimer(const std::optional<QUuid>& id);
    void expand(const QUuid& id);
    void growthFinished(const QUuid& id);
    void collapse(const QUuid& id);
    void settle(const QUuid& id);
    bool beginLeave(const QUuid& id);

    void apply(const Frames& frames, bool instant);
    void animate(const QUuid& id, const Rect& target, const QEasingCurve& curve, bool instant,
                 std::function<void(bool)> completion);
    void placeAt(const QUuid& id, const Rect& target, const QEasingCurve& curve, bool instant,
                 std::function<void(bool)> completion);
    void stopMove(const QUuid& id);
    bool freezeMoves();
    void slideIn(const QUuid& id);
    void slideOut(const QUuid& id);
    void startTicking();
    void stopTicking();
    void setMiniatureVolume(Card& entry, double volume, double ramp);

    std::function<Environment()> m_environment;
    Platform m_platform;
    Cards m_cards;
    Stack m_stack;
    MiniatureHoverGuard m_hoverGuard;
    std::optional<QUuid> m_armID;
    TimerHandle m_armTimer;
    TimerHandle m_tickTimer;
};
