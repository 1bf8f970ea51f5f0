#pragma once

#include "AppCore/Date.h"

#include <optional>

// Decides when an expanded miniature collapses after the pointer left it.
// Exits caused by the miniature moving away under a resting pointer start a
// grace period instead, the user gets a grace period to come back, and a
// miniature the user holds open collapses only once it is released.
class MiniatureHoverGuard {
public:
    enum class Action { collapse, startGrace, keep };

    // Slack after the end of a reported move.
    static constexpr double layoutMoveSlack = 0.1;

    MiniatureHoverGuard() = default;

    std::optional<Date> graceDeadline() const { return m_graceDeadline; }
    std::optional<Date> layoutMoveUntil() const { return m_layoutMoveUntil; }
    bool collapseWhenReleased() const { return m_collapseWhenReleased; }
    bool isGraceRunning() const { return m_graceDeadline.has_value(); }

    // Reports an animated move of the miniatures; never moves the end of
    // the latest move earlier.
    void noteLayoutMove(Date now, double duration);
    void pointerEntered();
    Action pointerExited(Date now, bool isHeld);
    // A move of the expanded miniature has ended.
    Action frameSettled(bool pointerInside, Date now);
    // Asked at every tick while a miniature is expanded.
    bool shouldCollapse(Date now, bool pointerInside, bool isHeld);

    bool operator==(const MiniatureHoverGuard&) const = default;

private:
    Action startGrace(Date now);
    void clear();

    std::optional<Date> m_graceDeadline;
    std::optional<Date> m_layoutMoveUntil;
    bool m_collapseWhenReleased = false;
};
