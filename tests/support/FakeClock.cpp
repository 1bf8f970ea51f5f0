/*
 * The returned function reads the clock when called, so later moves show through it; the clock
 * must outlive it.
 */
#include "FakeClock.h"

std::function<Date()> FakeClock::function() const
{
    return [this] { return m_now; };
}
