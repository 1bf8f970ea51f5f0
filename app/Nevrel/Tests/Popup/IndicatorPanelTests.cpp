// The edge indicator beside a miniature: where its parts go and how the
// hover fill and the remaining-time line follow the presenter.
#include "Services/Popup/IndicatorGeometry.h"
#include "Views/Popup/PopupIndicatorPanel.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include "AppCore/MiniatureTiming.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using Side = PopupAnchor::Horizontal;

// A miniature of 200 x 180 inside its panel.
constexpr Size panel{224, 204};

TEST(IndicatorGeometry, TrackAndLineStandBesideAndBelowTheMiniature)
{
    struct Case {
        const char* name;
        Size bounds;
        Side side;
        double fraction;
        Rect track;
        Rect line;
    };
    const Case cases[] = {
        // Right-edge column: the track left of the card, the line shrinks to the right.
        {"trailing", panel, Side::trailing, 0.5, Rect(3, 12, 4, 180), Rect(112, 5, 100, 3)},
        {"leading", panel, Side::leading, 0.5, Rect(217, 12, 4, 180), Rect(12, 5, 100, 3)},
        {"centre counts as not leading", panel, Side::center, 1.0, Rect(3, 12, 4, 180), Rect(12, 5, 200, 3)},
        {"no time left: zero width at the edge", panel, Side::trailing, 0.0, Rect(3, 12, 4, 180), Rect(212, 5, 0, 3)},
        {"a panel smaller than its outsets", Size{10, 10}, Side::trailing, 1.0, Rect(3, 12, 4, 0), Rect(12, 5, 0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IndicatorGeometry::track(c.bounds, c.side), c.track);
        const Rect line = IndicatorGeometry::line(c.bounds, c.side, c.fraction);
        EXPECT_EQ(line.width(), c.line.width());
        if (c.line.width() > 0) {
            EXPECT_EQ(line, c.line);
        }
    }
    EXPECT_EQ(IndicatorGeometry::inner(panel), Rect(12, 12, 200, 180)) << "the panel's frame is the card's plus 12";
}

TEST(IndicatorGeometry, TheFillHangsFromTheTopOfTheTrack)
{
    const Rect track(3, 12, 4, 180);
    EXPECT_EQ(IndicatorGeometry::fill(track, 0.0), Rect(0, 180, 4, 0));
    EXPECT_EQ(IndicatorGeometry::fill(track, 0.5), Rect(0, 90, 4, 90));
    EXPECT_EQ(IndicatorGeometry::fill(track, 1.0), Rect(0, 0, 4, 180));
    EXPECT_EQ(IndicatorGeometry::fill(track, 3.0), Rect(0, 0, 4, 180));
}

class PopupIndicatorPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenGrab::ensureApplication();
        view.resize(int(panel.width), int(panel.height));
    }
    PopupIndicatorPanel view{Side::trailing};
};

TEST_F(PopupIndicatorPanelTest, TheHoverFillRunsDownInTheHoverTimeAndStopsAtOnceOnExpansion)
{
    view.startHoverBar();
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return view.trackOpacity() == 1.0; }));
    // The track is there long before the fill has run down, unless a busy
    // machine held the event loop for the whole hover time.
    const double fillWithFullTrack = view.fillProgress();
    if (elapsed.elapsed() < qint64(MiniatureTiming::hover * 1000) - 50) {
        EXPECT_LT(fillWithFullTrack, 1.0);
    }
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return view.fillProgress() == 1.0; }));
    EXPECT_GE(elapsed.elapsed(), qint64(MiniatureTiming::hover * 1000) - 20) << "not before the hover time";
    // Widget space: the full fill covers the whole track.
    EXPECT_EQ(view.fillRect(), view.trackRect());

    view.stopHoverBar(false);
    EXPECT_EQ(view.trackOpacity(), 0.0) << "without animation the track goes at once";
    EXPECT_EQ(view.fillRect().height(), 0.0);

    view.startHoverBar();
    view.stopHoverBar(true);
    EXPECT_FALSE(view.isHoverActive());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return view.trackOpacity() == 0.0; }));
}

TEST_F(PopupIndicatorPanelTest, TheLineFollowsTheRestStateAndASideChangeMovesThePartsAtOnce)
{
    MiniatureRestIndicator rest;
    rest.lineVisible = true;
    rest.lineFraction = 0.25;
    view.showRest(rest);
    EXPECT_EQ(view.lineRect(), QRectF(162, 196, 50, 3)) << "right end under the card's right edge";
    rest.lineWarning = true;
    view.showRest(rest);
    EXPECT_TRUE(view.rest().lineWarning) << "a change of the warning alone recolours";

    view.setSide(Side::leading);
    view.layoutLayers();
    EXPECT_EQ(view.trackRect(), QRectF(217, 12, 4, 180));
    EXPECT_EQ(view.lineRect(), QRectF(12, 196, 50, 3));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents)) << "never takes a click";
}

} // namespace
