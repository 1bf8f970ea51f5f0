#include "Platform/QtTimers.h"

#include "TestEventLoop.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(QtTimersTest, RunsTimersInOrderButNotCancelledOnesOrThoseOfAGoneContext)
{
    TestEventLoop::ensureApplication();
    QtTimers timers;
    QObject owner;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    timers.after(0.05, &owner, [&] { ran.append(QStringLiteral("last")); });
    const auto cancelled = timers.after(0.01, &owner, [&] { ran.append(QStringLiteral("cancelled")); });
    timers.after(0.01, gone.get(), [&] { ran.append(QStringLiteral("gone")); });
    timers.after(0, &owner, [&] { ran.append(QStringLiteral("first")); });
    timers.cancel(cancelled);
    timers.cancel(cancelled); // twice, or unknown: nothing
    timers.cancel(12345);
    gone.reset();

    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return ran.contains(QStringLiteral("last")); }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
}

// A repeating timer runs until its handle goes, also when its own work
// drops the handle; a handle dropped before its time runs nothing.
TEST(QtTimersTest, AHeldTimerRepeatsUntilItsHandleGoesEvenFromItsOwnWork)
{
    TestEventLoop::ensureApplication();
    QtTimers timers;
    int ticks = 0;
    TimerHandle ticking;
    ticking = timers.hold(0.001, true, [&] {
        if (++ticks == 3) {
            ticking.reset();
        }
    });
    bool dropped = false;
    timers.hold(0, false, [&] { dropped = true; }).reset();
    bool once = false;
    TimerHandle single = timers.hold(0.001, false, [&] { once = true; });

    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return ticks >= 3 && once; }));
    bool later = false;
    TimerHandle marker = timers.hold(0.02, false, [&] { later = true; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return later; }));
    EXPECT_EQ(ticks, 3) << "the repeating timer outlived its handle";
    EXPECT_FALSE(ticking);
    EXPECT_FALSE(dropped);
}

TEST(QtTimersTest, TellsTheTimeOfItsClock)
{
    const Date fixed = Date::fromSecondsSinceReference(800000000);
    EXPECT_EQ(QtTimers([fixed] { return fixed; }).now(), fixed);
    EXPECT_LT(std::abs(QtTimers().now().secondsSince(Date::now())), 5.0);
}

} // namespace
