#include "Platform/LogindWakeMonitor.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

TEST(LogindWakeMonitorTest, ReportsEachWakeOnce)
{
    TestEventLoop::ensureApplication();
    auto fallback = std::make_unique<SystemWakeMonitor>();
    SystemWakeMonitor* clock = fallback.get();
    LogindWakeMonitor monitor(std::move(fallback));
    int wakes = 0;
    QObject::connect(&monitor, &SystemWakeMonitor::didWake, [&] { ++wakes; });

    // Without logind the second monitor's report counts.
    emit clock->didWake();
    EXPECT_EQ(wakes, 1);

    // Going to sleep is no wake; waking is.
    monitor.prepareForSleep(true);
    EXPECT_EQ(wakes, 1);
    monitor.prepareForSleep(false);
    EXPECT_EQ(wakes, 2);

    // The boot clock then notices the same sleep.
    emit clock->didWake();
    EXPECT_EQ(wakes, 2);
}

} // namespace
