#include "Services/Popup/VideoGeometry.h"

#include <gtest/gtest.h>

#include <optional>

static void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

static void expectRect(QRectF actual, QRectF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

struct LayoutCase {
    const char* name;
    double scale;
    QPointF pan;
    std::optional<QRectF> crop;
    QRectF frame;
    QPointF base;
};

TEST(VideoGeometry, LayoutCentresWithoutCropAndFillsViewWithCrop)
{
    const QSizeF view(400, 200);
    const LayoutCase cases[] = {
        {"plain", 1, {}, std::nullopt, {0, 0, 400, 200}, {0, 0}},
        {"zoomed, centred", 2, {}, std::nullopt, {-200, -100, 800, 400}, {-200, -100}},
        {"zoomed and panned", 2, {50, -30}, std::nullopt, {-150, -130, 800, 400}, {-200, -100}},
        // The crop's quarter fills the view: the picture is four times as
        // large, shifted so the crop's corner sits at the view's origin.
        {"crop", 1, {}, QRectF(0.5, 0.25, 0.5, 0.5), {-400, -100, 800, 400}, {-400, -100}},
        {"crop zoomed", 2, {-10, 0}, QRectF(0.5, 0.25, 0.5, 0.5), {-810, -200, 1600, 800}, {-800, -200}},
        {"crop of zero width is no crop", 1, {}, QRectF(0.2, 0.2, 0, 0.5), {0, 0, 400, 200}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = VideoGeometry::layout(view, c.scale, c.pan, c.crop);
        expectRect(layout.frame, c.frame);
        expectPoint(layout.baseOrigin, c.base);
    }
}

struct ClampCase {
    const char* name;
    double scale;
    std::optional<QRectF> crop;
    QPointF pan;
    QPointF clamped;
};

TEST(VideoGeometry, ClampPanKeepsThePictureCoveringTheView)
{
    const QSizeF view(400, 200);
    const QRectF crop(0.25, 0.25, 0.5, 0.5);
    const ClampCase cases[] = {
        {"scale 1 allows no pan", 1, std::nullopt, {30, -20}, {0, 0}},
        {"scale 2 inside", 2, std::nullopt, {150, -80}, {150, -80}},
        {"scale 2 beyond", 2, std::nullopt, {500, -500}, {200, -100}},
        {"crop at scale 1 is forced to zero", 1, crop, {30, -20}, {0, 0}},
        {"crop at scale 2: -W..0", 2, crop, {-400, -200}, {-400, -200}},
        {"crop at scale 2 beyond", 2, crop, {-900, 50}, {-400, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectPoint(VideoGeometry::clampPan(c.pan, view, c.scale, c.crop), c.clamped);
    }
}

TEST(VideoGeometry, ZoomIsHeldBetweenOneAndFive)
{
    const QSizeF view(400, 200);
    EXPECT_DOUBLE_EQ(VideoGeometry::zoom(view, 1, {}, std::nullopt, 9, {200, 100}).scale, 5);
    EXPECT_DOUBLE_EQ(VideoGeometry::zoom(view, 2, {}, std::nullopt, 0.2, {200, 100}).scale, 1);
    EXPECT_DOUBLE_EQ(VideoGeometry::zoom(view, 2, {}, std::nullopt, 3.5, {200, 100}).scale, 3.5);
}

TEST(VideoGeometry, ZoomKeepsThePointUnderThePointerFixed)
{
    const QSizeF view(400, 200);
    // At the centre a centred picture stays centred.
    const auto centred = VideoGeometry::zoom(view, 1, {}, std::nullopt, 3, {200, 100});
    expectPoint(centred.pan, {0, 0});

    // Off centre, the picture point under the pointer stays there.
    const QPointF pointer(300, 150);
    const auto first = VideoGeometry::zoom(view, 1, {}, std::nullopt, 2, pointer);
    const QRectF before = VideoGeometry::layout(view, 1, {}, std::nullopt).frame;
    const QRectF after = VideoGeometry::layout(view, first.scale, first.pan, std::nullopt).frame;
    EXPECT_NEAR((pointer.x() - before.left()) / before.width(), (pointer.x() - after.left()) / after.width(), 1e-9);
    EXPECT_NEAR((pointer.y() - before.top()) / before.height(), (pointer.y() - after.top()) / after.height(), 1e-9);

    // Zooming back out to 1 returns to the plain picture.
    const auto back = VideoGeometry::zoom(view, first.scale, first.pan, std::nullopt, 1, pointer);
    expectPoint(back.pan, {0, 0});
}

TEST(VideoGeometry, ZoomAtAnEdgeIsClampedInsideTheView)
{
    const QSizeF view(400, 200);
    const QRectF crop(0.25, 0.25, 0.5, 0.5);
    const auto zoom = VideoGeometry::zoom(view, 1, {}, crop, 2, {0, 0});
    // The crop's corner stays at the view's corner.
    expectPoint(zoom.pan, {0, 0});
    const auto far = VideoGeometry::zoom(view, 1, {}, crop, 2, {400, 200});
    expectPoint(far.pan, {-400, -200});
}

TEST(VideoGeometry, GrowingMiniatureScalesThePan)
{
    expectPoint(VideoGeometry::panAfterResize({-30, 12}, {160, 90}, {320, 180}), {-60, 24});
    // An unknown earlier size leaves the pan alone.
    expectPoint(VideoGeometry::panAfterResize({-30, 12}, {0, 0}, {320, 180}), {-30, 12});
}

TEST(VideoGeometry, FlippedTurnsYUpIntoWidgetSpace)
{
    expectRect(VideoGeometry::flipped(QRectF(10, 20, 100, 50), {400, 200}), {10, 130, 100, 50});
}
