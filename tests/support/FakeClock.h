#pragma once

#include "AppCore/Date.h"

#include <functional>

// A clock the test moves by hand. `function()` hands it to code that takes
// a `std::function<Date()>` as its clock.
class FakeClock {
public:
    explicit FakeClock(Date start = Date::fromSecondsSinceReference(700000000.0))
        : m_now(start)
    {
    }

    Date now() const { return m_now; }
    void set(Date date) { m_now = date; }
    void advance(double seconds) { m_now = m_now.addingSeconds(seconds); }
    std::function<Date()> function() const;

private:
    Date m_now;
};
