/*
 * Drives a hover guard through scripted times and checks when an open popup may collapse after the
 * pointer leaves it. A reported layout move makes an exit start a two-second grace period instead
 * of collapsing at once, and a frame that settles away from the pointer starts one too. Repeated
 * queries then decide the outcome: the pointer returns and resets the guard, the deadline passes,
 * or a held popup turns the collapse into one that waits for the release.
 */
#include "AppCore/MiniatureHoverGuard.h"
#include "AppCore/MiniatureTiming.h"

#include <gtest/gtest.h>

namespace {

using Action = MiniatureHoverGuard::Action;

// A fixed origin keeps the clock out of the tests, so each deadline can be compared with an exact
// offset.
const Date start = Date::fromSecondsSinceReference(700000000.0);

Date at(double seconds)
{
    return start.addingSeconds(seconds);
}

constexpr double tick = 1.0 / 30.0;

} // namespace

TEST(MiniatureHoverGuard, ExitDuringALayoutMoveStartsGrace)
{
    // The exits at 0.35 and 0.45 lie on either side of the noted move's end. The first gets a
    // deadline of 0.35 + 2 = 2.35; the second counts as a real exit.
    MiniatureHoverGuard guard;
    guard.noteLayoutMove(at(0), MiniatureTiming::move);
    EXPECT_EQ(guard.pointerExited(at(0.35), false), Action::startGrace);
    EXPECT_EQ(guard.graceDeadline(), at(2.35));

    MiniatureHoverGuard late;
    late.noteLayoutMove(at(0), MiniatureTiming::move);
    EXPECT_EQ(late.pointerExited(at(0.45), false), Action::collapse);
    EXPECT_FALSE(late.isGraceRunning());

    // Same late exit, but held open: the collapse is remembered for the release, and no grace
    // period runs meanwhile.
    MiniatureHoverGuard held;
    held.noteLayoutMove(at(0), MiniatureTiming::move);
    EXPECT_EQ(held.pointerExited(at(0.45), true), Action::keep);
    EXPECT_TRUE(held.collapseWhenReleased());
    EXPECT_FALSE(held.isGraceRunning());

    // No move reported at all: a plain exit collapses.
    MiniatureHoverGuard fresh;
    EXPECT_EQ(fresh.pointerExited(at(0), false), Action::collapse);
}

TEST(MiniatureHoverGuard, LayoutMoveEndNeverMovesEarlier)
{
    // The noted end is start + duration + 0.1: the first move gives 1.1, the second only 0.2 + 0.3
    // + 0.1 = 0.6, so 1.1 stays. The third gives 2.4 and replaces it.
    MiniatureHoverGuard guard;
    guard.noteLayoutMove(at(0), 1.0);
    guard.noteLayoutMove(at(0.2), 0.3); // ends before the long one
    EXPECT_EQ(guard.layoutMoveUntil(), at(1.1));
    guard.noteLayoutMove(at(2.0), 0.3);
    EXPECT_EQ(guard.layoutMoveUntil(), at(2.4));
}

TEST(MiniatureHoverGuard, GraceIsNotExtended)
{
    MiniatureHoverGuard guard;
    guard.noteLayoutMove(at(0), 1.0);
    ASSERT_EQ(guard.pointerExited(at(0.1), false), Action::startGrace);
    // Still inside the move, which ends at 1.1, so the answer is again startGrace, but the
    // deadline stays at 0.1 + 2 = 2.1. A caller must read the deadline, not add two seconds to the
    // latest exit.
    EXPECT_EQ(guard.pointerExited(at(0.9), false), Action::startGrace);
    EXPECT_EQ(guard.graceDeadline(), at(2.1));
    EXPECT_EQ(guard.frameSettled(false, at(1.0)), Action::keep);
    EXPECT_EQ(guard.graceDeadline(), at(2.1));
}

TEST(MiniatureHoverGuard, CollapsesWhenGraceRunsOut)
{
    MiniatureHoverGuard guard;
    ASSERT_EQ(guard.frameSettled(false, at(0)), Action::startGrace);
    const Date deadline = *guard.graceDeadline();
    EXPECT_FALSE(guard.shouldCollapse(deadline.addingSeconds(-tick), false, false));
    EXPECT_TRUE(guard.isGraceRunning());
    // The deadline itself already counts as run out. The query also ends the grace period, so the
    // collapse is reported once and the next tick gets false.
    EXPECT_TRUE(guard.shouldCollapse(deadline, false, false));
    EXPECT_FALSE(guard.isGraceRunning());
    EXPECT_FALSE(guard.shouldCollapse(deadline.addingSeconds(tick), false, false));
}

TEST(MiniatureHoverGuard, ReturningPointerCancelsGrace)
{
    MiniatureHoverGuard guard;
    guard.frameSettled(false, at(0));
    EXPECT_FALSE(guard.shouldCollapse(at(1), true, false));
    EXPECT_EQ(guard, MiniatureHoverGuard());
    // Well past the cancelled deadline of 2: nothing is left over that could collapse the popup.
    EXPECT_FALSE(guard.shouldCollapse(at(5), false, false));

    guard.frameSettled(false, at(10));
    guard.pointerEntered();
    EXPECT_FALSE(guard.isGraceRunning());
    EXPECT_EQ(guard.frameSettled(true, at(11)), Action::keep);
}

TEST(MiniatureHoverGuard, HeldOpenCollapsesOnRelease)
{
    MiniatureHoverGuard guard;
    guard.frameSettled(false, at(0));
    // Grace ends while the popup is held open: wait for the release.
    EXPECT_FALSE(guard.shouldCollapse(at(2), false, true));
    EXPECT_TRUE(guard.collapseWhenReleased());
    EXPECT_FALSE(guard.isGraceRunning());
    EXPECT_FALSE(guard.shouldCollapse(at(2).addingSeconds(tick), false, true));

    // Settling outside now starts no new grace period.
    EXPECT_EQ(guard.frameSettled(false, at(3)), Action::keep);
    EXPECT_FALSE(guard.isGraceRunning());

    EXPECT_TRUE(guard.shouldCollapse(at(4), false, false)); // released, pointer still outside

    // Coming back with the pointer instead clears it.
    MiniatureHoverGuard back;
    back.pointerExited(at(0), true);
    ASSERT_TRUE(back.collapseWhenReleased());
    EXPECT_FALSE(back.shouldCollapse(at(1), true, false));
    EXPECT_FALSE(back.collapseWhenReleased());
    EXPECT_FALSE(back.shouldCollapse(at(2), false, false));
}
