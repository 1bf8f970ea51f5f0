#pragma once

#include <QtGlobal>

class Timers;

// Owns one timer of a `Timers`: dropping or resetting it cancels the timer.
// Must not outlive the `Timers` it came from.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(Timers& timers, quint64 id);
    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle();

    // Cancels the timer, if there is one.
    void reset();
    explicit operator bool() const { return m_timers != nullptr; }

private:
    Timers* m_timers = nullptr;
    quint64 m_id = 0;
};
