/*
 * Counts down without a timer: while running it stores a deadline, while paused the seconds left,
 * and queries work out the rest from the moment passed in. Exactly one of the two optionals is set
 * at a time, and every change must keep it so, because isPaused() looks at m_pausedRemaining
 * alone.
 */
#include "AppCore/AutoCloseClock.h"

#include <algorithm>
#include <cmath>

namespace {

// A total that is not a positive finite number turns auto-close off.
double validTotal(double seconds)
{
    return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}

// Seconds left: negative or not a number counts as none.
double validRemaining(double seconds)
{
    return seconds > 0.0 ? seconds : 0.0;
}

} // namespace

AutoCloseClock::AutoCloseClock(double total, Date now, bool paused)
    : m_total(validTotal(total))
{
    if (paused) {
        m_pausedRemaining = m_total;
    } else {
        m_deadline = now.addingSeconds(m_total);
    }
}

double AutoCloseClock::remaining(Date now) const
{
    if (m_pausedRemaining) {
        return *m_pausedRemaining;
    }
    if (!m_deadline) {
        return 0.0;
    }
    return std::max(m_deadline->secondsSince(now), 0.0);
}

double AutoCloseClock::fraction(Date now) const
{
    if (!(m_total > 0.0)) {
        return 0.0;
    }
    // The seconds left may exceed the total after setRemaining(): 30 left of 20 gives 1.5, cut to
    // 1.
    return std::clamp(remaining(now) / m_total, 0.0, 1.0);
}

void AutoCloseClock::setPaused(bool paused, Date now)
{
    // Without this return a second pause would find no deadline and store 0, and a second resume
    // would dereference an empty optional.
    if (paused == isPaused()) {
        return;
    }
    if (paused) {
        m_pausedRemaining = m_deadline ? std::max(m_deadline->secondsSince(now), 0.0) : 0.0;
        m_deadline.reset();
    } else {
        m_deadline = now.addingSeconds(*m_pausedRemaining);
        m_pausedRemaining.reset();
    }
}

void AutoCloseClock::restart(double total, Date now)
{
    m_total = validTotal(total);
    if (isPaused()) {
        m_pausedRemaining = m_total;
    } else {
        m_deadline = now.addingSeconds(m_total);
    }
}

void AutoCloseClock::setRemaining(double seconds, Date now)
{
    const double left = validRemaining(seconds);
    if (isPaused()) {
        m_pausedRemaining = left;
    } else {
        m_deadline = now.addingSeconds(left);
    }
}
