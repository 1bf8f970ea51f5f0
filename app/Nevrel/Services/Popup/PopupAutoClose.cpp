#include "Services/Popup/PopupAutoClose.h"

#include <algorithm>
#include <cmath>

PopupAutoClose::PopupAutoClose(Environment environment, Kind kind)
    : m_env(std::move(environment))
    , m_kind(kind)
{
    Q_ASSERT(m_env.timers != nullptr && m_env.close);
}

PopupAutoClose::~PopupAutoClose() = default;

Date PopupAutoClose::now() const
{
    return m_env.clock ? m_env.clock() : Date::now();
}

void PopupAutoClose::begin(Kind kind, double seconds)
{
    m_kind = kind;
    m_seconds = seconds;
    if (m_kind == Kind::miniatureClock)
        m_clock = AutoCloseClock(0, now(), false);
    else if (m_kind == Kind::countdown)
        schedule(m_seconds);
}

void PopupAutoClose::restart(double seconds)
{
    if (m_kind == Kind::never)
        return;
    m_seconds = seconds;
    if (m_kind == Kind::miniatureClock && !m_clockStarted)
        return;
    schedule(seconds);
}

void PopupAutoClose::startClock()
{
    if (m_kind != Kind::miniatureClock || m_clockStarted || m_stopped)
        return;
    m_clockStarted = true;
    schedule(m_seconds);
}

void PopupAutoClose::setPaused(bool paused)
{
    if (m_kind != Kind::miniatureClock || paused == m_clockPaused)
        return;
    m_clockPaused = paused;
    applyClockPause();
}

void PopupAutoClose::setPointerInside(bool inside)
{
    m_pointerInside = inside;
    if (inside) {
        m_timer.reset();
        return;
    }
    // The pointer leaving for the question or dialog of this popup does not
    // count down: the hold's end does.
    if (!m_held)
        continueCountdown();
}

void PopupAutoClose::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    // The deadline stays; only the count-down waits (the time left for a
    // miniature). A deadline that passed meanwhile closes the popup now.
    if (m_kind == Kind::miniatureClock) {
        if (held || !m_stopped)
            applyClockPause();
    } else if (held) {
        m_timer.reset();
    } else if (!m_stopped && !m_pointerInside) {
        continueCountdown();
    }
}

void PopupAutoClose::stop()
{
    m_stopped = true;
    m_timer.reset();
}

void PopupAutoClose::schedule(double seconds)
{
    if (m_kind == Kind::miniatureClock) {
        if (!m_clock)
            return;
        m_clock->restart(seconds, now());
        armClockTimer();
        return;
    }
    m_timer.reset();
    if (seconds > 0) {
        m_deadline = now().addingSeconds(seconds);
        if (!m_pointerInside && !m_held)
            arm(seconds);
    } else {
        m_deadline.reset();
    }
}

void PopupAutoClose::continueCountdown()
{
    if (!m_deadline || m_stopped)
        return;
    const double left = m_deadline->secondsSince(now());
    if (left <= 0) {
        fired();
        return;
    }
    arm(left);
}

void PopupAutoClose::applyClockPause()
{
    const bool paused = m_clockPaused || m_held;
    if (m_clock && m_clock->isPaused() != paused)
        m_clock->setPaused(paused, now());
    armClockTimer();
}

void PopupAutoClose::armClockTimer()
{
    m_timer.reset();
    if (m_stopped || !m_clock || !m_clock->isEnabled() || m_clock->isPaused())
        return;
    arm(std::max(m_clock->remaining(now()), 0.01));
}

void PopupAutoClose::arm(double seconds)
{
    // Whole milliseconds, never early.
    m_timer = m_env.timers->hold(std::ceil(seconds * 1000.0) / 1000.0, false, [this] {
        m_timer.reset();
        fired();
    });
}

void PopupAutoClose::fired()
{
    if (m_stopped)
        return;
    if (m_env.isTalking && m_env.isTalking()) {
        // Talk or an announcement of this popup runs: hold on a little.
        if (m_kind == Kind::miniatureClock) {
            if (m_clock)
                m_clock->setRemaining(talkGraceSeconds, now());
            armClockTimer();
        } else {
            schedule(talkGraceSeconds);
        }
        return;
    }
    m_env.close();
}
