/*
 * Checks how a miniature popup slides in from or out to a screen edge, first as plain geometry,
 * then on a live popup. The geometry widens the window as far as the edge, so the card moves
 * inside a window that stays put. The fixture tests follow the order a caller uses: prepareSlide
 * widens the window and places the card, then slideCard moves it and reports through its callback.
 * A finished slide-in gives the window its base rectangle back, while a finished slide-out leaves
 * it widened with the card outside.
 */
#include "PopupTestKit.h"

#include "Services/Popup/MiniatureMotion.h"
#include "Services/Popup/SlideGeometry.h"
#include "Views/Popup/MiniatureCard.h"

#include "ScreenGrab.h"
#include "Support/PopupParts.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Floating-point on purpose: QRectF::right() is 1920 here, while QRect::right() would be 1919.
const QRectF screen(0, 0, 1920, 1080);
using Side = PopupAnchor::Horizontal;

} // namespace

TEST(SlideGeometry, WidensTheWindowToTheScreenEdgeAndKeepsTheCardAtItsPlace)
{
    // base and window are in screen coordinates; home and outside are positions of the card within
    // window.
    struct Row {
        const char* name;
        QRectF base;
        Side side;
        QRectF window;
        QPointF home;
        QPointF outside;
    };
    // The window gets 16 pixels around the card, except towards the slide's edge, where it runs to
    // the screen border. For the right edge that is x 1600 - 16 = 1584 and width 1920 - 1584 =
    // 336; outside is 336 + 16 = 352. On the left the card hides at -(240 + 16) = -256. Near the
    // top, 5 - 16 is cut to 0, so home's y shrinks to 5.
    const Row rows[] = {
        {"right edge", {1600, 100, 240, 135}, Side::trailing, {1584, 84, 336, 167}, {16, 16}, {352, 16}},
        {"left edge", {20, 100, 240, 135}, Side::leading, {0, 84, 276, 167}, {20, 16}, {-256, 16}},
        {"near the top: clipped, home compensates",
         {1600, 5, 240, 135},
         Side::trailing,
         {1584, 0, 336, 156},
         {16, 5},
         {352, 5}},
        {"near the bottom", {20, 1000, 240, 75}, Side::leading, {0, 984, 276, 96}, {20, 16}, {-256, 16}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SlideGeometry slide = SlideGeometry::make(row.base, row.side, screen);
        EXPECT_EQ(slide.window, row.window);
        EXPECT_EQ(slide.home, row.home);
        EXPECT_EQ(slide.outside, row.outside);
        // Home puts the card exactly on its base rectangle.
        EXPECT_EQ(slide.window.topLeft() + slide.home, row.base.topLeft());
        // Outside, the card lies fully beyond the screen edge.
        const double cardLeft = slide.window.left() + slide.outside.x();
        // Row one gives 1584 + 352 = 1936, past 1920; row two gives 0 - 256 + 240 = -16, left of
        // 0.
        if (row.side == Side::leading)
            EXPECT_LE(cardLeft + row.base.width(), screen.left());
        else
            EXPECT_GE(cardLeft, screen.right());
    }
}

class MiniatureSlideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenGrab::ensureApplication();
        PopupWindow::Config config = PopupTestKit::full(QSize(240, 135));
        config.order.miniature = true;
        popup = kit.make(config);
        popup->setGeometry(base);
    }

    // Declared before popup, so the popup made from it is destroyed first.
    PopupTestKit kit;
    std::unique_ptr<PopupWindow> popup;
    // The same rectangle as the table's first row, so its numbers (1584, 84, 336, 167 and 352, 16)
    // return in the tests below.
    const QRect base{1600, 100, 240, 135};
    const QRect screenFrame{0, 0, 1920, 1080};
};

TEST_F(MiniatureSlideTest, SlidingInAtOnceSettlesAndCompletesSynchronously)
{
    popup->miniatureCard()->prepareSlide(Side::trailing, screenFrame, true);
    ASSERT_TRUE(popup->miniatureCard()->slide().has_value());
    EXPECT_EQ(popup->geometry(), QRect(1584, 84, 336, 167));
    EXPECT_EQ(PopupParts::card(*popup)->geometry(), QRect(352, 16, 240, 135));
    bool done = false;
    // With animation off the callback runs before slideCard returns, so no event loop is needed.
    popup->miniatureCard()->slideCard(true, QEasingCurve::OutCubic, false, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(popup->miniatureCard()->slide().has_value());
    EXPECT_EQ(popup->geometry(), base);
    EXPECT_EQ(PopupParts::card(*popup)->geometry(), QRect(0, 0, 240, 135));
}

// The second call meets an already widened window. Taking that as the new base would widen it
// again and lose the place to settle at. Only the card moves, from outside (352, 16) to home (16,
// 16), because the last argument is now false.
TEST_F(MiniatureSlideTest, PreparingTwiceKeepsTheFirstBase)
{
    popup->miniatureCard()->prepareSlide(Side::trailing, screenFrame, true);
    popup->miniatureCard()->prepareSlide(Side::trailing, screenFrame, false);
    EXPECT_EQ(popup->miniatureCard()->slide()->base, QRectF(base));
    EXPECT_EQ(PopupParts::card(*popup)->pos(), QPoint(16, 16));
}

// A slide that is overtaken by another must not run its callback, or its caller would act on a
// card that is already leaving.
TEST_F(MiniatureSlideTest, AStaleSlideNeverCompletes)
{
    popup->miniatureCard()->prepareSlide(Side::trailing, screenFrame, true);
    bool inDone = false;
    popup->miniatureCard()->slideCard(true, QEasingCurve::OutCubic, true, [&] { inDone = true; });
    // A slide-out starts while the slide-in runs.
    popup->miniatureCard()->prepareSlide(Side::trailing, screenFrame, false);
    bool outDone = false;
    popup->miniatureCard()->slideCard(false, QEasingCurve::InCubic, true, [&] { outDone = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outDone; }, 10000));
    EXPECT_FALSE(inDone);
    // Not settled: the card is outside in the widened window.
    ASSERT_TRUE(popup->miniatureCard()->slide().has_value());
    EXPECT_EQ(PopupParts::card(*popup)->pos(), popup->miniatureCard()->slide()->outside.toPoint());
}

TEST_F(MiniatureSlideTest, ASlidingInCardShowsAPartOfItselfAtOnceButASlidingOutOneStaysWhole)
{
    popup->miniatureCard()->prepareSlide(Side::trailing, screenFrame, true);
    const SlideGeometry slide = *popup->miniatureCard()->slide();
    popup->miniatureCard()->slideCard(true, MiniatureMotion::slideIn(), true, nullptr);
    // No event loop ran: the paint that follows already shows a part of it.
    const int x = PopupParts::card(*popup)->x();
    // The x must lie strictly between 352 and 16 as soon as slideCard returns; a first step left
    // to the event loop would leave it at 352.
    EXPECT_LT(x, int(slide.outside.x())) << "a step in";
    EXPECT_GT(x, int(slide.home.x())) << "but not yet home";

    popup->miniatureCard()->prepareSlide(Side::trailing, screenFrame, false);
    popup->miniatureCard()->slideCard(false, MiniatureMotion::slideOut(), true, nullptr);
    EXPECT_EQ(PopupParts::card(*popup)->pos(), popup->miniatureCard()->slide()->home.toPoint())
        << "leaves from where it stands";
}

// Uses a screen that starts at x 1500, so the leading edge is not at 0; the popup must still end
// on its base.
TEST_F(MiniatureSlideTest, AnAnimatedSlideInEndsSettled)
{
    popup->miniatureCard()->prepareSlide(Side::leading, QRect(1500, 0, 800, 1080), true);
    bool done = false;
    popup->miniatureCard()->slideCard(true, QEasingCurve::OutCubic, true, [&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_FALSE(popup->miniatureCard()->slide().has_value());
    EXPECT_EQ(popup->geometry(), base);
}

TEST_F(MiniatureSlideTest, WithoutPreparationOrOnAFullPopupNothingMoves)
{
    bool done = false;
    // Animation is asked for, yet with no slide prepared the callback runs at once, so a caller
    // waiting for it is not left hanging.
    popup->miniatureCard()->slideCard(false, QEasingCurve::Linear, true, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(popup->geometry(), base);

    auto full = kit.make(PopupTestKit::full());
    full->setGeometry(base);
    // A full popup has no card object, so callers must check for null before they slide it.
    EXPECT_EQ(full->miniatureCard(), nullptr);
    EXPECT_EQ(full->geometry(), base);
}

TEST_F(MiniatureSlideTest, WithoutACompositorOnlyTheCardIsShownWhileSliding)
{
    // Outlives the popup below, which is handed a pointer to it.
    TestDesktopWindow opaque(false);
    PopupWindow::Config config = PopupTestKit::full(QSize(240, 135));
    config.order.miniature = true;
    PopupWindow::Services services = kit.services();
    services.desktop = &opaque;
    PopupWindow square(config, services);
    EXPECT_FALSE(PopupParts::hasRoundedCorners(square));
    square.setGeometry(base);
    square.miniatureCard()->prepareSlide(Side::trailing, screenFrame, true);
    // The widened window cannot be see-through here, so the mask cuts it down to the card.
    EXPECT_EQ(square.mask(), QRegion(PopupParts::card(square)->geometry()));
    square.miniatureCard()->slideCard(true, QEasingCurve::Linear, false, nullptr);
    // An empty region means no mask is set: the settled window is shown whole again.
    EXPECT_TRUE(square.mask().isEmpty());
}
