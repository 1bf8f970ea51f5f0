/*
 * Checks the timing side of the layout preview, without painting anything. Curves ease a fraction
 * between 0 and 1, and a Track uses them to interpolate between stops placed on a scale from 0 to
 * 100. PopupLayoutScene::progressAt turns elapsed seconds into a loop fraction from 0 to 1, so a
 * track time is that fraction times 100.
 */
#include "Views/Settings/Appearance/Curve.h"
#include "Views/Settings/Appearance/Keys.h"
#include "Views/Settings/Appearance/PopupLayoutScene.h"

#include <gtest/gtest.h>

#include <limits>

using LayoutPreview::Curve;
using LayoutPreview::Keys;
using LayoutPreview::Track;

namespace {

// The Bezier curves come close to 0 and 1 at their ends without hitting them exactly, so end
// values are compared with this slack, scaled by the track's range where needed (135 *
// endTolerance).
constexpr double endTolerance = 1e-6;

TEST(PreviewCurveTest, ReferenceValuesAtHalfway)
{
    // easeIn and easeOut mirror each other, so their values add up to 1 (0.315357 + 0.684643), and
    // the symmetric easeInOut gives 0.5.
    struct Case {
        Curve curve;
        double expected;
    };
    for (const Case& c : {Case{Curve::linear, 0.5}, Case{Curve::ease, 0.802403}, Case{Curve::easeIn, 0.315357},
                          Case{Curve::easeOut, 0.684643}, Case{Curve::easeInOut, 0.5}}) {
        EXPECT_NEAR(LayoutPreview::eased(c.curve, 0.5), c.expected, 5e-7) << static_cast<int>(c.curve);
    }
}

TEST(PreviewCurveTest, BezierCurvesStayNearTheirEndsAlsoOutsideTheRange)
{
    for (Curve curve : {Curve::ease, Curve::easeIn, Curve::easeOut, Curve::easeInOut}) {
        // Input below 0 behaves like 0, and input above 1 like 1, so a Bezier curve never
        // overshoots its segment.
        for (double t : {-3.0, 0.0}) {
            const double y = LayoutPreview::eased(curve, t);
            EXPECT_GT(y, 0.0) << static_cast<int>(curve);
            EXPECT_LT(y, endTolerance) << static_cast<int>(curve);
        }
        for (double t : {1.0, 7.0}) {
            const double y = LayoutPreview::eased(curve, t);
            EXPECT_LT(y, 1.0) << static_cast<int>(curve);
            EXPECT_GT(y, 1.0 - endTolerance) << static_cast<int>(curve);
        }
    }
    // Linear passes anything through unchanged.
    EXPECT_EQ(LayoutPreview::eased(Curve::linear, 1.7), 1.7);
}

TEST(PreviewTrackTest, ValuesAtStopsBetweenThemAndOutsideTheLoop)
{
    struct Case {
        const Track& track;
        double t;
        double expected;
        double tolerance;
    };
    // A tolerance of 0 marks values that must be exact, such as held stretches. Times outside 0 to
    // 100 take the value of the nearest end stop: -20 and 250 both give 135.
    const Case cases[] = {
        {Keys::m1Shift(), 0, 135, 0},
        {Keys::m1Shift(), 7, 0, 135 * endTolerance},
        {Keys::m1Shift(), 50, 0, 0},
        {Keys::m1Shift(), 100, 135, 135 * endTolerance},
        {Keys::m1Shift(), -20, 135, 0},
        {Keys::m1Shift(), 250, 135, 0},
        {Keys::barFill(), 37, 0.5, 0},
        {Keys::barFill(), 34, 0, 0},
        {Keys::barFill(), 100, 1, 0},
        {Keys::m2Grow(), 43, 0.5, 5e-7},
        {Keys::m3Top(), 55, 69.8, 1e-9},
        {Keys::m3Top(), 0, 47, 0},
        // Halfway along an ease segment from 0 to 1.
        {Keys::full1(), 8.5, 0.802403, 5e-7},
        // A time exactly on a stop ends the segment that leads to it (u = 1).
        {Keys::cursorMove(), 34, 1, endTolerance},
        {Keys::barOpacity(), 41, 0, endTolerance},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.track.value(c.t), c.expected, c.tolerance) << "t=" << c.t;
    }
    // A track without stops yields 0 instead of reading a stop that does not exist.
    EXPECT_EQ(Track{}.value(50), 0.0);
}

TEST(PreviewTrackTest, EveryTrackStartsAtZeroAndEndsAtHundredInOrder)
{
    for (const Track* track : {&Keys::m1Shift(), &Keys::m2Shift(), &Keys::m2Grow(), &Keys::m3Shift(), &Keys::m3Top(),
                               &Keys::overlays(), &Keys::cursorMove(), &Keys::cursorOpacity(), &Keys::barOpacity(),
                               &Keys::barFill(), &Keys::full1(), &Keys::full2()}) {
        // Must stop the test here, because front() and back() on an empty list are undefined.
        ASSERT_FALSE(track->stops.empty());
        EXPECT_EQ(track->stops.front().at, 0.0);
        EXPECT_EQ(track->stops.back().at, 100.0);
        for (std::size_t i = 1; i < track->stops.size(); ++i) {
            // Strictly rising times give each segment a width above zero to divide by.
            EXPECT_LT(track->stops[i - 1].at, track->stops[i].at);
        }
    }
    // Built once and shared.
    EXPECT_EQ(&Keys::full2(), &Keys::full2());
}

TEST(PreviewTimingTest, ProgressFromTheLoopStart)
{
    struct Case {
        PopupLayoutMode mode;
        double elapsed;
        std::optional<double> fixed;
        bool reduceMotion;
        double expected;
    };
    // One loop lasts 7 seconds in both modes: 3.5 s is 0.5, 7 s wraps to 0, and 15.75 s leaves
    // 1.75 s, which is 0.25. A fixed progress wins over reduced motion, which in turn ignores the
    // elapsed time and shows the still frame of the mode.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {PopupLayoutMode::miniature, 0, {}, false, 0},
        {PopupLayoutMode::miniature, 3.5, {}, false, 0.5},
        {PopupLayoutMode::full, 7.0, {}, false, 0},
        {PopupLayoutMode::full, 15.75, {}, false, 0.25},
        // A clock set back before the start.
        {PopupLayoutMode::miniature, -5, {}, false, 0},
        {PopupLayoutMode::miniature, nan, {}, false, 0},
        {PopupLayoutMode::miniature, 3.5, {}, true, 0.55},
        {PopupLayoutMode::full, 3.5, {}, true, 0.5},
        {PopupLayoutMode::full, 3.5, 0.2, true, 0.2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PopupLayoutScene::progressAt(c.mode, c.elapsed, c.fixed, c.reduceMotion), c.expected, 1e-12)
            << c.elapsed;
    }
}

TEST(PreviewTimingTest, FitsAspectOnePointSix)
{
    // The tighter side decides: a height of 100 allows a width of 160, and a width of 160 allows a
    // height of 100.
    EXPECT_EQ(PopupLayoutScene::fittedSize({320, 100}), QSizeF(160, 100));
    EXPECT_EQ(PopupLayoutScene::fittedSize({160, 400}), QSizeF(160, 100));
}

} // namespace
