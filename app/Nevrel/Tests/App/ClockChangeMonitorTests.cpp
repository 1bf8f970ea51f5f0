// Setting the wall clock needs the machine's own clock (a time namespace
// does not cover it), so these tests check the armed timer and how each
// read of it is handled, not a real clock change.
#include "Platform/ClockChangeMonitor.h"

#include "TestEventLoop.h"

#include <cerrno>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(ClockChangeMonitorTest, IsArmedFarAheadSoItNeverFiresByItself)
{
    TestEventLoop::ensureApplication();
    ClockChangeMonitor monitor;
    ASSERT_TRUE(monitor.isActive());
    const std::optional<double> left = monitor.secondsToExpiry();
    ASSERT_TRUE(left);
    // Measured from now: well past any fixed date such as January 2038.
    EXPECT_GT(*left, 90.0 * 365 * 24 * 3600);
}

TEST(ClockChangeMonitorTest, OnlyACancelledReadIsAClockChange)
{
    using Reading = ClockChangeMonitor::Reading;
    struct Case {
        long bytes;
        int error;
        Reading reading;
    };
    const Case cases[] = {
        {-1, ECANCELED, Reading::clockChanged},
        {long(sizeof(std::uint64_t)), 0, Reading::expired},
        {-1, EAGAIN, Reading::nothing},
        {-1, EINTR, Reading::nothing},
        {0, 0, Reading::nothing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockChangeMonitor::interpret(c.bytes, c.error), c.reading) << c.bytes << " " << c.error;
    }
}

} // namespace
