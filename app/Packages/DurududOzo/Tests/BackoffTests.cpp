#include "DurududOzo/Backoff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<double> take(Backoff& backoff, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(backoff.next());
    }
    return out;
}

} // namespace

TEST(Backoff, DoublesUpToTheMaximumAndResets)
{
    Backoff events(2, 60);
    EXPECT_EQ(take(events, 7), (std::vector<double>{2, 4, 8, 16, 32, 60, 60}));
    events.reset();
    EXPECT_EQ(events.next(), 2);
    EXPECT_EQ(events.next(), 4);

    Backoff route(30, 300);
    EXPECT_EQ(take(route, 5), (std::vector<double>{30, 60, 120, 240, 300}));

    Backoff inverted(100, 10);
    EXPECT_EQ(take(inverted, 3), (std::vector<double>{10, 10, 10}));
}

TEST(Backoff, OverflowAndNotANumberGiveTheMaximum)
{
    Backoff backoff(2, 60);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_LE(backoff.next(), 60) << i;
    }
    EXPECT_EQ(backoff.next(), 60);

    // 0 × ∞ is not a number once the power overflows; it still gives max.
    Backoff zero(0, 5);
    EXPECT_EQ(zero.next(), 0);
    for (int i = 0; i < 1100; ++i) {
        zero.next();
    }
    EXPECT_EQ(zero.next(), 5);

    Backoff nan(std::numeric_limits<double>::quiet_NaN(), 7);
    EXPECT_EQ(nan.next(), 7);
}
