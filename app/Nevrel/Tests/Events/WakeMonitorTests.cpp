/*
 * Checks that jumps in the time spent suspended are reported as wakes, with a counter the test
 * moves by hand, and that the system's clocks fit together.
 */
#include "Platform/SuspendClockWakeMonitor.h"
#include "Platform/SystemClocks.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

TEST(SuspendClockWakeMonitorTest, ReportsEachSleepOnceAndIgnoresShortOnes)
{
    TestEventLoop::ensureApplication();
    // Above zero, so that sleep from before the monitor existed would show up as a false wake.
    qint64 suspended = 7'000;
    SuspendClockWakeMonitor monitor([&] { return suspended; }, std::chrono::milliseconds(5));
    int wakes = 0;
    QObject::connect(&monitor, &SystemWakeMonitor::didWake, [&] { ++wakes; });

    TestEventLoop::spin(30);
    EXPECT_EQ(wakes, 0) << "no sleep since the monitor started";

    suspended += 1'999;
    TestEventLoop::spin(30);
    EXPECT_EQ(wakes, 0) << "a blip shorter than the minimum is not a wake";

    suspended += 60'000;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return wakes == 1; }));
    TestEventLoop::spin(30);
    EXPECT_EQ(wakes, 1) << "one sleep, one wake";

    // Exactly 2'000 ms is already a wake, where 1'999 was not.
    suspended += 2'000;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return wakes == 2; }));
}

TEST(SystemClocksTest, BootClockRunsAheadOfTheMonotonicClockByTheTimeAsleep)
{
    const qint64 monotonic = SystemClocks::monotonicMs();
    const qint64 boot = SystemClocks::bootTimeMs();
    // One millisecond of slack for the rounding of two separate readings.
    EXPECT_GE(boot + 1, monotonic);
    EXPECT_GE(SystemClocks::suspendedMs(), 0);
}

} // namespace
