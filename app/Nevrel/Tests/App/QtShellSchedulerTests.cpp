#include "Services/Shell/QtShellScheduler.h"

#include "TestEventLoop.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(QtShellSchedulerTest, RunsTimersInOrderButNotCancelledOnesOrThoseOfAGoneContext)
{
    TestEventLoop::ensureApplication();
    QtShellScheduler scheduler;
    QObject owner;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    scheduler.after(0.05, &owner, [&] { ran.append(QStringLiteral("last")); });
    const auto cancelled = scheduler.after(0.01, &owner, [&] { ran.append(QStringLiteral("cancelled")); });
    scheduler.after(0.01, gone.get(), [&] { ran.append(QStringLiteral("gone")); });
    scheduler.after(0, &owner, [&] { ran.append(QStringLiteral("first")); });
    scheduler.cancel(cancelled);
    scheduler.cancel(cancelled); // twice, or unknown: nothing
    scheduler.cancel(12345);
    gone.reset();

    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return ran.contains(QStringLiteral("last")); }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
}

TEST(QtShellSchedulerTest, TellsTheTimeOfItsClock)
{
    const Date fixed = Date::fromSecondsSinceReference(800000000);
    EXPECT_EQ(QtShellScheduler([fixed] { return fixed; }).now(), fixed);
    EXPECT_LT(std::abs(QtShellScheduler().now().secondsSince(Date::now())), 5.0);
}

} // namespace
