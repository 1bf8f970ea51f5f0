#include "Services/Popup/VideoZoom.h"
#include "Services/Popup/ZoomMemory.h"

#include "FakeClock.h"
#include "Support/FakeTimers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const QSizeF view(400, 200);

} // namespace

TEST(VideoZoom, ZoomAndPanStayOnThePictureAndACropFillsTheView)
{
    VideoZoom zoom;
    // At scale 1, and just above it, the picture does not pan.
    EXPECT_FALSE(zoom.panBy(QPointF(30, 30), view));
    zoom.restore(1.0005, QPointF(), view);
    EXPECT_FALSE(zoom.isZoomedIn());
    EXPECT_FALSE(zoom.panBy(QPointF(30, 30), view));
    EXPECT_EQ(zoom.pan(), QPointF());

    zoom.zoomTo(9, QPointF(200, 100), view);
    EXPECT_DOUBLE_EQ(zoom.scale(), 5);
    EXPECT_TRUE(zoom.panBy(QPointF(5000, -5000), view));
    EXPECT_EQ(zoom.pan(), QPointF(800, -400));
    EXPECT_EQ(zoom.frame(view), QRectF(0, -800, 2000, 1000));

    // A saved zoom is held to what the view allows.
    zoom.restore(0.5, QPointF(40, 40), view);
    EXPECT_DOUBLE_EQ(zoom.scale(), 1);
    EXPECT_EQ(zoom.pan(), QPointF());

    // The crop stays when the zoom is reset.
    zoom.setCrop(QRectF(0.5, 0.5, 0.5, 0.5));
    zoom.restore(2, QPointF(-100, -50), view);
    zoom.reset();
    EXPECT_DOUBLE_EQ(zoom.scale(), 1);
    EXPECT_EQ(zoom.pan(), QPointF());
    EXPECT_EQ(zoom.frame(view), QRectF(-400, -200, 800, 400));
}

TEST(VideoZoom, AViewThatKeepsItsViewportShowsTheSamePartWhenItGrows)
{
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps);
        VideoZoom zoom;
        zoom.setKeepsViewportOnResize(keeps);
        zoom.fit(QSizeF(160, 90));
        zoom.restore(2, QPointF(-30, 12), QSizeF(160, 90));
        zoom.fit(QSizeF(160, 90));
        EXPECT_EQ(zoom.pan(), QPointF(-30, 12));
        zoom.fit(QSizeF(320, 180));
        EXPECT_EQ(zoom.pan(), keeps ? QPointF(-60, 24) : QPointF(-30, 12));
    }
}

namespace {

class ZoomMemoryTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeTimers timers{clock};
    ZoomMemory::Zoom now{1.2, QPointF(-20, 10), 320};
    std::vector<std::pair<double, QPointF>> saved;
    ZoomMemory memory{timers, [this] { return now; },
                      [this](double scale, QPointF pan) { saved.emplace_back(scale, pan); }};
};

} // namespace

TEST_F(ZoomMemoryTest, TheZoomIsSavedOnceItSettlesWithPanOffsetsForTheReferenceWidth)
{
    memory.referenceWidth = 640;
    for (int change = 0; change < 3; ++change) {
        memory.changed();
        timers.advance(0.3);
    }
    EXPECT_TRUE(memory.isSavePending());
    EXPECT_TRUE(saved.empty());
    now.scale = 1.5;
    timers.advance(0.2);
    EXPECT_FALSE(memory.isSavePending());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_DOUBLE_EQ(saved[0].first, 1.5);
    EXPECT_EQ(saved[0].second, QPointF(-40, 20));

    // Closing saves at once what waits for the zoom to settle, and once.
    memory.changed();
    memory.cancel();
    memory.save();
    timers.advance(1);
    EXPECT_EQ(saved.size(), 2u);
}

TEST_F(ZoomMemoryTest, PanOffsetsAreScaledOnlyWithAReferenceAndAWidth)
{
    struct Case {
        std::optional<double> reference;
        double width;
        QPointF savedPan;
        double restoreFactor;
    };
    const Case cases[] = {
        {std::nullopt, 320, QPointF(-20, 10), 1.0}, {0.0, 320, QPointF(-20, 10), 1.0},
        {640.0, 0, QPointF(-20, 10), 1.0},          {640.0, 320, QPointF(-40, 20), 0.5},
        {160.0, 320, QPointF(-10, 5), 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference.value_or(-1));
        SCOPED_TRACE(c.width);
        saved.clear();
        memory.referenceWidth = c.reference;
        now.width = c.width;
        memory.save();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].second, c.savedPan);
        EXPECT_DOUBLE_EQ(memory.restoreFactor(c.width), c.restoreFactor);
    }
}
