/*
 * Checks a countdown that can be paused, restarted and given a new remaining time, and the
 * indicator state derived from remaining seconds, total and phase. The clock is handed each moment
 * as an argument, so the tests pass chosen offsets from a fixed start and never wait. The steps
 * within a test build on one another, because the same clock object is carried from call to call.
 */
#include "AppCore/AutoCloseClock.h"
#include "AppCore/MiniatureRestIndicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const Date start = Date::fromSecondsSinceReference(700000000.0);

// Negative seconds give a moment before the start.
Date at(double seconds)
{
    return start.addingSeconds(seconds);
}

} // namespace

TEST(AutoCloseClock, InvalidTotalTurnsItOff)
{
    // NaN and infinity are handled like zero and negative totals: the total is stored as 0, and
    // the fraction is 0 instead of the result of a division by zero.
    for (const double total : {-5.0, 0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const AutoCloseClock clock(total, at(0), false);
        EXPECT_EQ(clock.total(), 0.0) << total;
        EXPECT_FALSE(clock.isEnabled()) << total;
        EXPECT_EQ(clock.remaining(at(0)), 0.0) << total;
        EXPECT_EQ(clock.fraction(at(0)), 0.0) << total;
    }
}

TEST(AutoCloseClock, RunsDownAndStaysWithinLimits)
{
    const AutoCloseClock clock(30, at(0), false);
    EXPECT_TRUE(clock.isEnabled());
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(clock.deadline(), at(30));
    // The deadline is at 30, so at 18 there are 12 seconds left, and 12 / 30 gives 0.4.
    EXPECT_EQ(clock.remaining(at(18)), 12.0);
    EXPECT_DOUBLE_EQ(clock.fraction(at(18)), 0.4);
    EXPECT_EQ(clock.remaining(at(45)), 0.0); // never negative
    EXPECT_EQ(clock.fraction(at(45)), 0.0);
    // Ten seconds early, 40 of 30 seconds would remain; the fraction is capped at 1.
    EXPECT_EQ(clock.fraction(at(-10)), 1.0); // a moment before the start
}

TEST(AutoCloseClock, PauseKeepsTheSecondsLeft)
{
    AutoCloseClock clock(30, at(0), false);
    // Pausing swaps the deadline for the seconds left, 30 - 18 = 12, which then no longer depend
    // on the moment asked about.
    clock.setPaused(true, at(18));
    EXPECT_TRUE(clock.isPaused());
    EXPECT_EQ(clock.pausedRemaining(), 12.0);
    EXPECT_EQ(clock.deadline(), std::nullopt);
    EXPECT_EQ(clock.remaining(at(70)), 12.0);

    const AutoCloseClock paused = clock;
    clock.setPaused(true, at(50)); // already paused: nothing changes
    EXPECT_EQ(clock, paused);

    // Resuming sets a new deadline from the kept seconds: 78 + 12 = 90.
    clock.setPaused(false, at(78));
    EXPECT_EQ(clock.deadline(), at(90));
    EXPECT_EQ(clock.pausedRemaining(), std::nullopt);
    const AutoCloseClock running = clock;
    clock.setPaused(false, at(80)); // already running
    EXPECT_EQ(clock, running);

    // Pausing after the deadline keeps 0, not a negative time.
    clock.setPaused(true, at(100));
    EXPECT_EQ(clock.pausedRemaining(), 0.0);

    const AutoCloseClock startsPaused(20, at(0), true);
    EXPECT_EQ(startsPaused.pausedRemaining(), 20.0);
    EXPECT_EQ(startsPaused.deadline(), std::nullopt);
    EXPECT_EQ(startsPaused.remaining(at(500)), 20.0);
}

TEST(AutoCloseClock, RestartAndSetRemaining)
{
    AutoCloseClock paused(30, at(0), true);
    // A restart replaces the total but keeps the paused state, so the full 45 seconds wait without
    // a deadline.
    paused.restart(45, at(10));
    EXPECT_TRUE(paused.isPaused());
    EXPECT_EQ(paused.total(), 45.0);
    EXPECT_EQ(paused.remaining(at(99)), 45.0);

    AutoCloseClock running(30, at(0), false);
    running.restart(10, at(5));
    EXPECT_EQ(running.deadline(), at(15));
    // A restart with an invalid total switches a running clock off, just as the constructor does.
    running.restart(-1, at(6));
    EXPECT_FALSE(running.isEnabled());
    EXPECT_EQ(running.remaining(at(6)), 0.0);

    // More time while talking: the total stays, so the line starts part-filled.
    AutoCloseClock clock(30, at(0), false);
    // The first 30 seconds ended at 30; five more from 40 move the deadline to 45.
    clock.setRemaining(5, at(40));
    EXPECT_EQ(clock.total(), 30.0);
    EXPECT_EQ(clock.deadline(), at(45));
    EXPECT_DOUBLE_EQ(clock.fraction(at(40)), 5.0 / 30.0);
    clock.setRemaining(-3, at(50));
    EXPECT_EQ(clock.remaining(at(50)), 0.0);

    clock.setPaused(true, at(50));
    // While paused, the new value replaces the kept seconds and doesn't start the clock.
    clock.setRemaining(8, at(60));
    EXPECT_TRUE(clock.isPaused());
    EXPECT_EQ(clock.pausedRemaining(), 8.0);
}

TEST(MiniatureRestIndicator, State)
{
    struct Case {
        double remaining;
        double total;
        MiniaturePhase phase;
        MiniatureRestIndicator expected;
    };
    // The fraction is remaining / total held between 0 and 1: -1 gives 0 and 45 of 30 gives 1. NaN
    // counts as no time left, so it warns in the mini phase. A total of zero or less gives the
    // neutral state whatever the phase.
    const Case cases[] = {
        {2.5, 30, MiniaturePhase::mini, {true, 2.5 / 30, true}},
        {2.5, 30, MiniaturePhase::armed, {true, 2.5 / 30, false}}, // armed never warns
        {3.0, 30, MiniaturePhase::mini, {true, 0.1, false}}, // warning only below 3 s
        {2.5, 30, MiniaturePhase::expanded, MiniatureRestIndicator::neutral()},
        {2.5, 30, MiniaturePhase::leaving, MiniatureRestIndicator::neutral()},
        {2.5, 0, MiniaturePhase::mini, MiniatureRestIndicator::neutral()},
        {2.5, -4, MiniaturePhase::mini, MiniatureRestIndicator::neutral()},
        {-1, 30, MiniaturePhase::mini, {true, 0, true}},
        {-1, 30, MiniaturePhase::armed, {true, 0, false}},
        {45, 30, MiniaturePhase::mini, {true, 1, false}},
        {std::nan(""), 30, MiniaturePhase::mini, {true, 0, true}},
    };
    for (const Case& c : cases) {
        const MiniatureRestIndicator state = MiniatureRestIndicator::state(c.remaining, c.total, c.phase);
        EXPECT_EQ(state.lineVisible, c.expected.lineVisible) << c.remaining << "/" << c.total;
        // Compared with a rounding tolerance, since 3.0 / 30 need not equal 0.1 bit for bit.
        EXPECT_DOUBLE_EQ(state.lineFraction, c.expected.lineFraction) << c.remaining << "/" << c.total;
        EXPECT_EQ(state.lineWarning, c.expected.lineWarning) << c.remaining << "/" << c.total;
    }
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(MiniatureRestIndicator::neutral(), (MiniatureRestIndicator{false, 1.0, false}));
}
