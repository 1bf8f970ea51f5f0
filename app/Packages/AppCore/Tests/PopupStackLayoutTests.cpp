#include "AppCore/PopupStackLayout.h"

#include "GeometryPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using H = PopupAnchor::Horizontal;
using V = PopupAnchor::Vertical;

QList<Rect> layout(const QList<Size>& sizes, PopupAnchor anchor, Rect visible, double margin = 0.0)
{
    return PopupStackLayout::frames(sizes, anchor, visible, margin, PopupStackLayout::gap,
                                    PopupStackLayout::minimumHeight);
}

} // namespace

TEST(PopupStackLayout, EmptyAndSinglePopup)
{
    const Rect visible(0, 0, 1440, 900);
    EXPECT_TRUE(layout({}, {H::trailing, V::top}, visible, 10).isEmpty());

    // One popup that fits keeps its floored size at the anchored top corner of the inset area.
    EXPECT_EQ(layout({{400.7, 300.9}}, {H::trailing, V::top}, visible, 10), QList<Rect>{Rect(1030, 590, 400, 300)});
    EXPECT_EQ(layout({{400, 300}}, {H::leading, V::top}, visible, 10), QList<Rect>{Rect(10, 590, 400, 300)});
    EXPECT_EQ(layout({{400, 300}}, {H::leading, V::bottom}, visible, 10), QList<Rect>{Rect(10, 10, 400, 300)});
    // Centred: halves round away from zero.
    EXPECT_EQ(layout({{400, 300}}, {H::center, V::middle}, Rect(0, 0, 1001, 801)),
              QList<Rect>{Rect(301, 251, 400, 300)});
    // A 0 x 0 popup counts as 1 x 1.
    EXPECT_EQ(layout({{0, 0}}, {H::leading, V::top}, Rect(0, 0, 100, 100)), QList<Rect>{Rect(0, 99, 1, 1)});
}

TEST(PopupStackLayout, ShrinksOneColumnWhileTallEnough)
{
    // 3 x 300 + 2 x 12 > 800: scale 776 / 900, and 300 x 0.862 still >= 160.
    const QList<Rect> frames =
        layout({{400, 300}, {400, 300}, {400, 300}}, {H::trailing, V::top}, Rect(0, 0, 1000, 800));
    const QList<Rect> expected{Rect(656, 542, 344, 258), Rect(656, 272, 344, 258), Rect(656, 2, 344, 258)};
    EXPECT_EQ(frames, expected);
}

TEST(PopupStackLayout, TrailingColumnsStartAtTheRightAndRightAlignMembers)
{
    // Six popups need two columns to stay 160 tall; the first column is the rightmost.
    const QList<Size> sizes{{300, 300}, {200, 300}, {300, 300}, {300, 300}, {300, 300}, {300, 300}};
    const Rect visible(0, 0, 1000, 800);
    const QList<Rect> frames = layout(sizes, {H::trailing, V::top}, visible);
    ASSERT_EQ(frames.size(), 6);
    // scale = 776 / 900: 300 -> 258, 200 -> 172.
    EXPECT_EQ(frames[0], Rect(742, 542, 258, 258));
    EXPECT_EQ(frames[1], Rect(828, 272, 172, 258)); // right-aligned in its column
    EXPECT_EQ(frames[2], Rect(742, 2, 258, 258));
    EXPECT_EQ(frames[3], Rect(472, 542, 258, 258)); // second column: 1000 - 258 - 12 - 258
    EXPECT_EQ(frames[5], Rect(472, 2, 258, 258));

    const QList<Rect> leading = layout(sizes, {H::leading, V::top}, visible);
    EXPECT_EQ(leading[0].minX(), 0);
    EXPECT_EQ(leading[1].minX(), 0);
    EXPECT_EQ(leading[3].minX(), 270);

    const QList<Rect> centred = layout(sizes, {H::center, V::top}, visible);
    // Total 258 + 12 + 258 = 528 starts at round(500 - 264) = 236; the narrow member is centred in its column.
    EXPECT_EQ(centred[0].minX(), 236);
    EXPECT_EQ(centred[1].minX(), 236 + 43);
    EXPECT_EQ(centred[3].minX(), 506);
}

TEST(PopupStackLayout, BottomAnchorEndsTheFirstPopupOnTheBottomEdge)
{
    const QList<Size> sizes{{300, 300}, {300, 300}, {300, 300}, {300, 300}, {300, 300}, {300, 300}};
    const QList<Rect> frames = layout(sizes, {H::trailing, V::bottom}, Rect(0, 100, 1000, 800), 0);
    EXPECT_EQ(frames[0].minY(), 100);
    EXPECT_EQ(frames[3].minY(), 100);
    EXPECT_EQ(frames[1].minY(), 100 + 258 + 12);
    EXPECT_EQ(frames[2].maxY(), 100 + 3 * 258 + 2 * 12);

    const QList<Rect> middle = layout({{300, 300}, {300, 300}}, {H::trailing, V::middle}, Rect(0, 0, 1000, 801), 0);
    // Column height 612, top = round(400.5 + 306) = 707.
    EXPECT_EQ(middle[0].maxY(), 707);
    EXPECT_EQ(middle[1].minY(), 707 - 612);
}

TEST(PopupStackLayout, ColumnSearch)
{
    // A popup that is smaller than the minimum height by nature must keep its
    // own height: two 200 x 100 popups in 205 points go side by side...
    const QList<Rect> sideBySide = layout({{200, 100}, {200, 100}}, {H::leading, V::top}, Rect(0, 0, 1000, 205));
    EXPECT_EQ(sideBySide, (QList<Rect>{Rect(0, 105, 200, 100), Rect(212, 105, 200, 100)}));
    // ...and stack when they fit at full size.
    const QList<Rect> stacked = layout({{200, 100}, {200, 100}}, {H::leading, V::top}, Rect(0, 0, 1000, 212));
    EXPECT_EQ(stacked, (QList<Rect>{Rect(0, 112, 200, 100), Rect(0, 0, 200, 100)}));

    // Nothing keeps 160: the best scale wins, a tie keeps fewer columns.
    const QList<Size> huge{{1000, 1000}, {1000, 1000}};
    const QList<Rect> tie = layout(huge, {H::leading, V::top}, Rect(0, 0, 100, 100));
    ASSERT_EQ(tie.size(), 2);
    EXPECT_EQ(tie[0].minX(), tie[1].minX()); // one column, scale 0.044 either way
    EXPECT_EQ(tie[0].size, (Size{44, 44}));
    const QList<Rect> better = layout(huge, {H::leading, V::top}, Rect(0, 0, 300, 100));
    EXPECT_EQ(better, (QList<Rect>{Rect(0, 0, 100, 100), Rect(112, 0, 100, 100)}));
}

TEST(PopupStackLayout, Split)
{
    using Chunks = QList<QList<int>>;
    struct Case {
        QList<int> indices;
        int k;
        Chunks expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, 4, Chunks{{0, 1}, {2, 3}, {4}}},
        {{0, 1, 2, 3, 4, 5}, 4, Chunks{{0, 1}, {2, 3}, {4, 5}}}, // fewer chunks than asked for
        {{0, 1, 2, 3, 4}, 1, Chunks{{0, 1, 2, 3, 4}}},
        {{0, 1, 2}, 5, Chunks{{0}, {1}, {2}}},
        {{0, 1, 2}, 0, Chunks{{0, 1, 2}}},
        {{7, 9}, 2, Chunks{{7}, {9}}},
        {{}, 3, Chunks{}},
    };
    for (const auto& [indices, k, expected] : cases) {
        EXPECT_EQ(PopupStackLayout::split(indices, k), expected) << indices.size() << " into " << k;
    }
}

TEST(PopupStackLayout, ScaleStaysWithinLimits)
{
    EXPECT_EQ(PopupStackLayout::scale({{0}}, {{10, 10}}, {1000, 1000}, 12), 1.0);
    EXPECT_EQ(PopupStackLayout::scale({{0, 1}}, {{1000, 1000}, {1000, 1000}}, {1, 1}, 12), 0.01);
    // Width decides: two columns of 600 in 1012 points.
    EXPECT_DOUBLE_EQ(PopupStackLayout::scale({{0}, {1}}, {{600, 100}, {600, 100}}, {1012, 1000}, 12), 1000.0 / 1200.0);
    // Zero sizes never divide by zero.
    const double zero = PopupStackLayout::scale({{0}, {1}}, {{0, 0}, {0, 0}}, {500, 500}, 12);
    EXPECT_EQ(zero, 1.0);
}

TEST(PopupStackLayout, MiniatureGeometry)
{
    EXPECT_EQ(PopupStackLayout::miniatureArea(Rect(0, 0, 1000, 800), 16), Rect(16, 16, 968, 768));
    EXPECT_EQ(PopupStackLayout::miniatureArea(Rect(0, 0, 100, 40), 30), Rect(30, 20, 40, 0));

    struct Case {
        Size full;
        bool expanded;
        Size expected;
    };
    const Rect area(0, 0, 1000, 1000);
    const Case cases[] = {
        {{1920, 1080}, false, {200, 113}}, // 112.5 rounds up
        {{0, 0}, false, {200, 200}},
        {{1080, 1920}, false, {200, 356}},
        {{1920, 1080}, true, {1000, 562}},
        {{640.5, 360.7}, true, {640, 360}},
        {{0, 0}, true, {1, 1}},
        {{800, 2000}, true, {400, 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopupStackLayout::miniatureSize(c.full, c.expanded, area, 200), c.expected)
            << c.full.width << "x" << c.full.height << " expanded " << c.expanded;
    }

    const Rect wide(0, 0, 301, 500);
    EXPECT_EQ(PopupStackLayout::miniatureFrame({200, 100}, 500, H::leading, wide), Rect(0, 400, 200, 100));
    EXPECT_EQ(PopupStackLayout::miniatureFrame({200, 100}, 500, H::center, wide), Rect(51, 400, 200, 100));
    EXPECT_EQ(PopupStackLayout::miniatureFrame({200, 100}, 500, H::trailing, wide), Rect(101, 400, 200, 100));
}

TEST(PopupStackLayout, LiftExpanded)
{
    const Rect area(0, 0, 300, 1000);
    const QList<Rect> frames{
        Rect(100, 880, 200, 120), // top 1000, clear of the lifted frame
        Rect(100, 740, 200, 120), // would be covered
        Rect(0, -80, 300, 800), // expanded, reaching below the area
        Rect(100, -200, 200, 100),
    };
    const QList<Rect> lifted = PopupStackLayout::liftExpanded(frames, 2, H::trailing, area, 20);
    const QList<Rect> expected{
        Rect(100, 880, 200, 120),
        Rect(100, -140, 200, 120),
        Rect(0, 0, 300, 800),
        Rect(100, -260, 200, 100),
    };
    EXPECT_EQ(lifted, expected);

    // Taller than the area: its top edge stops at the area's top.
    const QList<Rect> tall = PopupStackLayout::liftExpanded({Rect(0, -500, 300, 1200)}, 0, H::leading, area, 20);
    EXPECT_EQ(tall, QList<Rect>{Rect(0, -200, 300, 1200)});

    // Inside the area, or an index outside the list: unchanged.
    const QList<Rect> inside{Rect(100, 500, 200, 120), Rect(0, 0, 300, 400)};
    EXPECT_EQ(PopupStackLayout::liftExpanded(inside, 1, H::trailing, area, 20), inside);
    EXPECT_EQ(PopupStackLayout::liftExpanded(frames, 4, H::trailing, area, 20), frames);
    EXPECT_EQ(PopupStackLayout::liftExpanded(frames, -1, H::trailing, area, 20), frames);
}

TEST(PopupStackLayout, MiniatureFrames)
{
    const QList<Size> sizes{{1600, 900}, {1600, 900}, {1600, 900}};
    const Rect visible(0, 0, 1000, 600);
    const QList<Rect> compact =
        PopupStackLayout::miniatureFrames(sizes, std::nullopt, H::trailing, visible, 0, 200, 20);
    EXPECT_EQ(compact, (QList<Rect>{Rect(800, 487, 200, 113), Rect(800, 354, 200, 113), Rect(800, 221, 200, 113)}));

    // The second one expanded to 1000 x 562 reaches below the screen: it is lifted
    // onto the bottom edge and the others go below it.
    const QList<Rect> expanded = PopupStackLayout::miniatureFrames(sizes, 1, H::trailing, visible, 0, 200, 20);
    EXPECT_EQ(expanded, (QList<Rect>{Rect(800, -133, 200, 113), Rect(0, 0, 1000, 562), Rect(800, -266, 200, 113)}));
}
