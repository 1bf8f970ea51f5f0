#include "Platform/TimerHandle.h"

#include "Platform/Timers.h"

#include <utility>

TimerHandle::TimerHandle(Timers& timers, quint64 id)
    : m_timers(&timers)
    , m_id(id)
{
}

TimerHandle::TimerHandle(TimerHandle&& other) noexcept
    : m_timers(std::exchange(other.m_timers, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
}

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_timers = std::exchange(other.m_timers, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

TimerHandle::~TimerHandle()
{
    reset();
}

void TimerHandle::reset()
{
    // Cleared first: the cancel may run while the timer's own work runs.
    if (Timers* timers = std::exchange(m_timers, nullptr)) {
        timers->cancel(std::exchange(m_id, 0));
    }
}
