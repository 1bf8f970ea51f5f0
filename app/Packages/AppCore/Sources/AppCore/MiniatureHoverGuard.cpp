/*
 * Keeps two pending reasons to collapse, a grace deadline and a flag for a held miniature, and
 * leaves the collapse itself to the caller. Exits and settled frames set them up, shouldCollapse
 * polls them, and a pointer inside clears both but not the end of the layout move.
 */
#include "AppCore/MiniatureHoverGuard.h"

#include "AppCore/MiniatureTiming.h"

void MiniatureHoverGuard::noteLayoutMove(Date now, double duration)
{
    const Date end = now.addingSeconds(duration + layoutMoveSlack);
    if (!m_layoutMoveUntil || end > *m_layoutMoveUntil) {
        m_layoutMoveUntil = end;
    }
}

void MiniatureHoverGuard::pointerEntered()
{
    clear();
}

MiniatureHoverGuard::Action MiniatureHoverGuard::pointerExited(Date now, bool isHeld)
{
    if (m_layoutMoveUntil && now < *m_layoutMoveUntil) {
        return startGrace(now);
    }
    if (isHeld) {
        m_collapseWhenReleased = true;
        return Action::keep;
    }
    return Action::collapse;
}

MiniatureHoverGuard::Action MiniatureHoverGuard::frameSettled(bool pointerInside, Date now)
{
    if (pointerInside) {
        clear();
        return Action::keep;
    }
    // One of the two is already pending and will decide, so no new grace starts.
    if (isGraceRunning() || m_collapseWhenReleased) {
        return Action::keep;
    }
    return startGrace(now);
}

bool MiniatureHoverGuard::shouldCollapse(Date now, bool pointerInside, bool isHeld)
{
    if (pointerInside) {
        clear();
        return false;
    }
    if (m_graceDeadline && now >= *m_graceDeadline) {
        m_graceDeadline.reset();
        // The expired deadline turns into the flag, so the collapse follows at the first tick
        // after release.
        if (isHeld) {
            m_collapseWhenReleased = true;
            return false;
        }
        return true;
    }
    return !isHeld && m_collapseWhenReleased;
}

MiniatureHoverGuard::Action MiniatureHoverGuard::startGrace(Date now)
{
    // A running deadline is kept, so repeated exits cannot push the collapse back.
    if (!m_graceDeadline) {
        m_graceDeadline = now.addingSeconds(MiniatureTiming::grace);
    }
    return Action::startGrace;
}

void MiniatureHoverGuard::clear()
{
    m_graceDeadline.reset();
    m_collapseWhenReleased = false;
}
