#pragma once

#include "Platform/Timers.h"

#include "AppCore/AutoCloseClock.h"
#include "AppCore/Date.h"

#include <functional>
#include <memory>
#include <optional>

// When a popup closes by itself.
//
// - A full popup counts down to a deadline. While the pointer rests on it,
//   or something holds it open, the deadline stays and only the count-down
//   waits; a deadline that passed meanwhile closes it as soon as that ends.
// - A miniature's clock runs only once its presenter starts it, and pauses
//   with the time left while the presenter says so or it is held.
// - A crop selection never closes by itself: the selection would go.
//
// Talk or an announcement that runs at the deadline gives the popup five
// seconds more, again and again. Main thread only.
class PopupAutoClose {
public:
    enum class Kind { countdown, miniatureClock, never };

    struct Environment {
        // Must outlive the auto-close.
        Timers* timers = nullptr;
        std::function<Date()> clock;
        // Talk or an announcement of the popup runs.
        std::function<bool()> isTalking;
        // The time is up.
        std::function<void()> close;
    };

    static constexpr double talkGraceSeconds = 5.0;

    // Until `begin`, a popup of that kind without its time.
    PopupAutoClose(Environment environment, Kind kind);
    ~PopupAutoClose();

    // The popup's kind and its time (0: it stays until closed); a full
    // popup's count-down starts now, a miniature's clock waits.
    void begin(Kind kind, double seconds);
    // A new event of the camera: the time starts over (a miniature's only
    // once its clock runs).
    void restart(double seconds);
    // Miniatures: starts the clock, once.
    void startClock();
    // Miniatures: pauses or resumes the clock (the presenter's hover).
    void setPaused(bool paused);
    // Full popups: the pointer rests on the popup, or left it.
    void setPointerInside(bool inside);
    // Something the popup opened runs (a question, a dialog). When the hold
    // ends, tell the pointer first: a popup left by the pointer meanwhile
    // counts down from then.
    void setHeld(bool held);
    // The popup closes: nothing runs any more.
    void stop();

    double seconds() const { return m_seconds; }
    std::optional<Date> deadline() const { return m_deadline; }
    bool isTimerActive() const { return bool(m_timer); }
    std::optional<AutoCloseClock> clock() const { return m_clock; }

private:
    Date now() const;
    void schedule(double seconds);
    void continueCountdown();
    void applyClockPause();
    void armClockTimer();
    void arm(double seconds);
    void fired();

    Environment m_env;
    Kind m_kind;
    double m_seconds = 0;
    std::optional<Date> m_deadline;
    std::optional<AutoCloseClock> m_clock;
    TimerHandle m_timer;
    bool m_pointerInside = false;
    bool m_held = false;
    bool m_clockPaused = false;
    bool m_clockStarted = false;
    bool m_stopped = false;
};
