#include "AppCore/MiniatureStack.h"

#include "GeometryPrinters.h"

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

// Every operation compiles for the identifier types in use.
template class MiniatureStack<QUuid>;
template class MiniatureStack<QString>;

namespace {

using Stack = MiniatureStack<int>;
using Frames = Stack::Frames;
using H = PopupAnchor::Horizontal;

// A 1000 x 800 screen with margin 10: the area runs from 10 to 990 and 10 to
// 790. A 16:9 popup gives 200 x 113 miniatures (112.5 rounds up) and expands
// to 980 x 551.
const Rect screen(0, 0, 1000, 800);
const Size wide{1600, 900};
const Rect expandedAtBottom(10, 10, 980, 551);

Rect mini(double top)
{
    return Rect(790, top - 113, 200, 113);
}

class MiniatureStackTest : public ::testing::Test {
protected:
    MiniatureStackTest()
        : stack(H::trailing, screen, 10, PopupStackLayout::miniatureWidth, PopupStackLayout::miniatureGap)
    {
    }

    void appendThree()
    {
        stack.append(1, wide);
        stack.append(2, wide);
        stack.append(3, wide);
    }

    Stack stack;
};

} // namespace

TEST(MiniaturePhase, ClosesOnClick)
{
    EXPECT_TRUE(MiniaturePhases::closesOnClick(MiniaturePhase::mini));
    EXPECT_TRUE(MiniaturePhases::closesOnClick(MiniaturePhase::armed));
    EXPECT_FALSE(MiniaturePhases::closesOnClick(MiniaturePhase::expanded));
    EXPECT_FALSE(MiniaturePhases::closesOnClick(MiniaturePhase::leaving));
}

TEST_F(MiniatureStackTest, AppendReturnsOnlyTheNewFrame)
{
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.append(1, wide), (Frames{{1, mini(790)}}));
    EXPECT_EQ(stack.append(2, {1080, 1920}), (Frames{{2, Rect(790, 657 - 356, 200, 356)}}));
    EXPECT_EQ(stack.append(3, {0, 0}), (Frames{{3, Rect(790, 281 - 200, 200, 200)}})); // 0 x 0 counts as 1 x 1

    // An identifier that is already there changes nothing.
    const auto before = stack.items();
    EXPECT_TRUE(stack.append(1, {400, 100}).isEmpty());
    EXPECT_EQ(stack.items(), before);

    EXPECT_TRUE(stack.contains(2));
    EXPECT_FALSE(stack.contains(9));
    EXPECT_EQ(stack.phase(9), std::nullopt);
    EXPECT_EQ(stack.frame(9), std::nullopt);
    EXPECT_EQ(stack.phase(1), MiniaturePhase::mini);
    EXPECT_EQ(stack.frame(1), mini(790));
}

TEST_F(MiniatureStackTest, LeadingAndCentredColumns)
{
    Stack leading(H::leading, screen, 10, 200, 20);
    EXPECT_EQ(leading.append(1, wide), (Frames{{1, Rect(10, 677, 200, 113)}}));
    Stack centred(H::center, Rect(0, 0, 1001, 800), 0, 200, 20);
    EXPECT_EQ(centred.append(1, wide), (Frames{{1, Rect(401, 687, 200, 113)}})); // round(500.5 - 100)
}

TEST_F(MiniatureStackTest, ArmOnlyCollapsedMiniatures)
{
    appendThree();
    EXPECT_FALSE(stack.arm(9));
    EXPECT_TRUE(stack.arm(1));
    EXPECT_TRUE(stack.isFrozen());
    EXPECT_EQ(stack.armedID(), 1);

    EXPECT_TRUE(stack.arm(2)); // the first goes back to mini
    EXPECT_EQ(stack.phase(1), MiniaturePhase::mini);
    EXPECT_EQ(stack.armedID(), 2);
    EXPECT_FALSE(stack.arm(2)); // already armed

    stack.expand(3);
    EXPECT_FALSE(stack.arm(3));
    ASSERT_TRUE(stack.beginLeaving(1));
    EXPECT_FALSE(stack.arm(1));

    EXPECT_TRUE(stack.disarm(1).isEmpty()); // not armed
    EXPECT_EQ(stack.phase(2), MiniaturePhase::armed);
}

TEST_F(MiniatureStackTest, ExpandGrowsDownFromItsTopAndPacksTheRestBelow)
{
    appendThree();
    ASSERT_TRUE(stack.arm(2));
    // Grows from its top edge (657); the one after it is packed below, past the screen edge.
    EXPECT_EQ(stack.expand(2), (Frames{{2, Rect(10, 106, 980, 551)}, {3, mini(86)}}));
    EXPECT_EQ(stack.growingID(), 2);
    EXPECT_EQ(stack.expandedID(), 2);
    EXPECT_EQ(stack.armedID(), std::nullopt);
    EXPECT_TRUE(stack.isFrozen());
    EXPECT_EQ(stack.frame(1), mini(790));

    // Expanding another collapses the first.
    stack.expand(1);
    EXPECT_EQ(stack.phase(2), MiniaturePhase::mini);
    EXPECT_EQ(stack.growingID(), 1);
}

TEST_F(MiniatureStackTest, ExpandNearTheBottomLiftsOntoTheBottomEdge)
{
    appendThree();
    // The third (top 524) would reach below the area: it is lifted until its
    // bottom edge lies on the area's bottom, and the second, which it would
    // cover, goes below it.
    EXPECT_EQ(stack.expand(3), (Frames{{2, mini(-10)}, {3, expandedAtBottom}}));
    EXPECT_EQ(stack.frame(1), mini(790));

    EXPECT_TRUE(stack.finishGrowing(2).isEmpty()); // not the growing one
    EXPECT_EQ(stack.growingID(), 3);
    // The compact layout of an expanded third equals what the frozen one gave.
    EXPECT_TRUE(stack.finishGrowing(3).isEmpty());
    EXPECT_EQ(stack.growingID(), std::nullopt);
    EXPECT_FALSE(stack.isFrozen());

    EXPECT_EQ(stack.collapse(3), (Frames{{2, mini(657)}, {3, mini(524)}}));
    EXPECT_TRUE(stack.collapse(3).isEmpty()); // no longer expanded
}

TEST_F(MiniatureStackTest, CollapseOfTheGrowingItemEndsTheFreeze)
{
    appendThree();
    stack.expand(3);
    stack.collapse(3);
    EXPECT_EQ(stack.growingID(), std::nullopt);
    EXPECT_FALSE(stack.isFrozen());
}

TEST_F(MiniatureStackTest, UpdateForcesCompactLayoutOnlyWhenSomethingChanged)
{
    appendThree();
    ASSERT_TRUE(stack.arm(3));
    EXPECT_TRUE(stack.remove(2).isEmpty()); // frozen: the gap stays open
    EXPECT_TRUE(stack.update(H::trailing, screen, 10).isEmpty());
    EXPECT_EQ(stack.frame(3), mini(524));

    // A new margin lays out afresh although an item is still armed.
    EXPECT_EQ(stack.update(H::trailing, screen, 0),
              (Frames{{1, Rect(800, 687, 200, 113)}, {3, Rect(800, 554, 200, 113)}}));
    EXPECT_EQ(stack.margin(), 0);
    EXPECT_EQ(stack.phase(3), MiniaturePhase::armed);

    EXPECT_EQ(stack.update(H::leading, screen, 0).size(), 2);
    EXPECT_EQ(stack.frame(1)->minX(), 0);
}

TEST_F(MiniatureStackTest, GapClosesWhenTheArmedItemIsDisarmed)
{
    appendThree();
    ASSERT_TRUE(stack.arm(1));
    EXPECT_TRUE(stack.remove(2).isEmpty());
    EXPECT_EQ(stack.disarm(1), (Frames{{3, mini(657)}}));
}

TEST_F(MiniatureStackTest, LeavingItemsKeepTheirFrameAndTakeNoPart)
{
    appendThree();
    EXPECT_TRUE(stack.beginLeaving(2));
    EXPECT_FALSE(stack.beginLeaving(2));
    EXPECT_FALSE(stack.beginLeaving(9));
    EXPECT_EQ(stack.phase(2), MiniaturePhase::leaving);
    EXPECT_EQ(stack.frame(2), mini(657));
    EXPECT_TRUE(stack.expand(2).isEmpty());

    // Frozen positions never reach a leaving item.
    stack.freeze({{2, Rect(0, 0, 10, 10)}, {9, Rect(0, 0, 10, 10)}});
    EXPECT_EQ(stack.frame(2), mini(657));

    EXPECT_EQ(stack.relayout(false), (Frames{{3, mini(657)}}));
    EXPECT_EQ(stack.frame(2), mini(657));
    EXPECT_TRUE(stack.remove(2).isEmpty());
    EXPECT_EQ(stack.items().size(), 2);
    EXPECT_TRUE(stack.remove(2).isEmpty());
}

TEST_F(MiniatureStackTest, LeavingOrRemovingTheGrowingItemEndsTheFreeze)
{
    appendThree();
    stack.expand(2);
    EXPECT_TRUE(stack.beginLeaving(2));
    EXPECT_EQ(stack.growingID(), std::nullopt);

    stack.expand(3);
    EXPECT_EQ(stack.remove(3), Frames{});
    EXPECT_EQ(stack.growingID(), std::nullopt);
    EXPECT_FALSE(stack.isFrozen());
}

TEST_F(MiniatureStackTest, AppendWhileArmedGoesBelowTheLowestPlaced)
{
    stack.append(1, wide);
    stack.append(2, wide);
    ASSERT_TRUE(stack.arm(1));
    // The second window was caught mid-animation lower down.
    stack.freeze({{1, mini(790)}, {2, mini(300)}});
    EXPECT_EQ(stack.append(3, wide), (Frames{{3, mini(300 - 113 - 20)}}));
    EXPECT_EQ(stack.frame(2), mini(300));

    // The compact layout returns once nothing is armed.
    EXPECT_EQ(stack.disarm(1), (Frames{{2, mini(657)}, {3, mini(524)}}));
}

TEST_F(MiniatureStackTest, FrozenItemsStayWhereTheyAreSeen)
{
    appendThree();
    stack.freeze({{1, mini(700)}});
    ASSERT_TRUE(stack.arm(1));
    EXPECT_TRUE(stack.relayout(false).isEmpty());
    EXPECT_EQ(stack.frame(1), mini(700));
    // Forced, the compact layout wins.
    EXPECT_EQ(stack.relayout(true), (Frames{{1, mini(790)}}));
}

TEST_F(MiniatureStackTest, FullSizeTakesEffectAtTheNextLayout)
{
    stack.append(1, wide);
    stack.setFullSize({400, 400}, 1);
    stack.setFullSize({400, 400}, 9); // unknown: ignored
    EXPECT_EQ(stack.frame(1), mini(790));
    EXPECT_EQ(stack.relayout(false), (Frames{{1, Rect(790, 590, 200, 200)}}));
}

TEST_F(MiniatureStackTest, ItemEquality)
{
    const Stack::Item a{1, wide, MiniaturePhase::mini, std::nullopt};
    Stack::Item b = a;
    EXPECT_EQ(a, b);
    b.frame = Rect();
    EXPECT_NE(a, b);
    b = a;
    b.phase = MiniaturePhase::armed;
    EXPECT_NE(a, b);
}
