/*
 * Checks conversion between y-up layout space and Qt's y-down desktop space. A table of rectangle
 * pairs drives both directions and the round trip, for rectangles and their top-left points. A
 * second test covers whole-pixel window frames, where touching popups must still touch after
 * rounding.
 */
#include "Platform/ScreenGeometry.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    QRect mainScreen;
    Rect layout;
    // Qt y is the main screen's top plus its height minus the layout maxY: for the offset screen,
    // 200 + 800 - 100 = 900.
    QRectF qt;
};

// Layout space: y-up from the main screen's bottom-left corner.
const Case cases[] = {
    {"top-left corner of a 1920x1080 main screen", QRect(0, 0, 1920, 1080), Rect(0, 1000, 100, 80),
     QRectF(0, 0, 100, 80)},
    {"bottom edge", QRect(0, 0, 1920, 1080), Rect(10, 0, 320, 180), QRectF(10, 900, 320, 180)},
    {"main screen not at the origin", QRect(1920, 200, 1280, 800), Rect(0, 0, 100, 100), QRectF(1920, 900, 100, 100)},
    {"screen above the main one has negative Qt y", QRect(0, 0, 1920, 1080), Rect(100, 1100, 200, 100),
     QRectF(100, -120, 200, 100)},
    {"screen left of the main one", QRect(0, 0, 1920, 1080), Rect(-1280, 40, 300, 200), QRectF(-1280, 840, 300, 200)},
};

} // namespace

TEST(ScreenGeometry, ConvertsBothWaysForEveryScreenArrangement)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenGeometry::toQt(c.layout, c.mainScreen), c.qt);
        EXPECT_EQ(ScreenGeometry::fromQt(c.qt, c.mainScreen), c.layout);
        EXPECT_EQ(ScreenGeometry::fromQt(ScreenGeometry::toQt(c.layout, c.mainScreen), c.mainScreen), c.layout);
        // A rectangle's top-left point is where its layout top edge lies.
        EXPECT_EQ(ScreenGeometry::toQt(Point{c.layout.minX(), c.layout.maxY()}, c.mainScreen), c.qt.topLeft());
        EXPECT_EQ(ScreenGeometry::fromQt(c.qt.topLeft(), c.mainScreen), (Point{c.layout.minX(), c.layout.maxY()}));
    }
}

TEST(ScreenGeometry, WindowFramesRoundTheirEdgesSoNeighboursStayNeighbours)
{
    const QRect main(0, 0, 1920, 1080);
    // Two popups stacked with a fractional gap-free seam at y 500.25.
    const QRect upper = ScreenGeometry::toQtFrame(Rect(10.4, 500.25, 300.3, 200.5), main);
    // The shared seam is 1080 - 500.25 = 579.75 in Qt, so both frames must put it at 580. The
    // right edge, 10.4 + 300.3 = 310.7, becomes 311; rounding x and width separately would give 10
    // + 300 = 310.
    const QRect lower = ScreenGeometry::toQtFrame(Rect(10.4, 300.0, 300.3, 200.25), main);
    EXPECT_EQ(upper.y() + upper.height(), lower.y());
    EXPECT_EQ(upper.x(), 10);
    EXPECT_EQ(upper.x() + upper.width(), 311);
}
