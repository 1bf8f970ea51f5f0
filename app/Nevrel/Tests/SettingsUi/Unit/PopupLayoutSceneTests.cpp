#include "ScreenGrab.h"
#include "WidgetTestApp.h"

#include "Views/Settings/Appearance/Keys.h"
#include "Views/Settings/Appearance/PopupLayoutScene.h"
#include "Views/Settings/Appearance/SceneGeometry.h"
#include "Views/Settings/Appearance/ShadowCache.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

// u = 8 and v = 5 pixels on this canvas.
constexpr int canvasWidth = 800;
constexpr int canvasHeight = 500;

QImage render(PopupLayoutMode mode, double progress, bool mirrored)
{
    QImage image(canvasWidth, canvasHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    ShadowCache shadows;
    PopupLayoutScene{mode, progress, mirrored}.paint(painter, QSizeF(canvasWidth, canvasHeight), &shadows);
    return image;
}

QImage desktopOnly()
{
    QImage image(canvasWidth, canvasHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    LayoutPreview::SceneGeometry(QSizeF(canvasWidth, canvasHeight), false).drawDesktop(painter);
    return image;
}

::testing::AssertionResult near(const QImage& image, QPointF at, QColor expected, int tolerance = 6)
{
    const QColor got = image.pixelColor(at.toPoint());
    if (std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
        std::abs(got.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "at (" << at.x() << ", " << at.y() << ") got " << got.red() << ","
                                         << got.green() << "," << got.blue() << " expected " << expected.red() << ","
                                         << expected.green() << "," << expected.blue();
}

const QColor sky(86, 101, 122);
const QColor pointerFill(17, 17, 17);
// The ground of a popup under the controls' black at 0.6.
const QColor controlOnGround(21, 24, 28);

class PopupLayoutSceneTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }
};

TEST_F(PopupLayoutSceneTest, StartOfTheLoopShowsTheDesktopOnly)
{
    const QImage desktop = desktopOnly();
    EXPECT_EQ(render(PopupLayoutMode::miniature, 0.0, false), desktop);
    EXPECT_EQ(render(PopupLayoutMode::miniature, 0.0, true), desktop);
    // Full mode before the first popup fades in.
    EXPECT_EQ(render(PopupLayoutMode::full, 0.03, false), desktop);
    // Nothing of the magenta background shows through the wallpaper.
    int magenta = 0;
    for (int y = 0; y < canvasHeight; y += 5) {
        for (int x = 0; x < canvasWidth; x += 5) {
            magenta += desktop.pixelColor(x, y) == QColor(Qt::magenta) ? 1 : 0;
        }
    }
    EXPECT_EQ(magenta, 0);
    // Kept beside the test binary for a person to look at.
    ScreenGrab::save(render(PopupLayoutMode::miniature, 0.55, false), QStringLiteral("layout-preview-miniature"));
    ScreenGrab::save(render(PopupLayoutMode::full, 0.5, true), QStringLiteral("layout-preview-full-mirrored"));
}

TEST_F(PopupLayoutSceneTest, StillFrameOfTheMiniatureModeAndItsMirror)
{
    struct Case {
        bool mirrored;
        double popupLeft; // the grown popup, 42u wide
        double miniLeft; // first and third miniatures, 17u wide
        QPointF pointer;
    };
    for (const Case& c : {Case{false, 440, 640, {708, 183.25}}, Case{true, 24, 24, {92, 183.25}}}) {
        SCOPED_TRACE(c.mirrored ? "mirrored" : "right edge");
        const QImage frame = render(PopupLayoutMode::miniature, 0.55, c.mirrored);
        // The second miniature grown to 42u x 37.8v at 29v.
        const QRectF grown(c.popupLeft, 145, 336, 189);
        EXPECT_TRUE(near(frame, {grown.x() + 0.1 * grown.width(), grown.y() + 0.1 * grown.height()}, sky));
        EXPECT_TRUE(near(frame, {grown.right() - 4, grown.y() + 0.1 * grown.height()}, sky));
        EXPECT_FALSE(near(frame, {grown.right() + 4, grown.y() + 20}, sky, 20));
        // Its first round control at full opacity.
        EXPECT_TRUE(
            near(frame, {grown.center().x() - 8.4 * 8 + 13.6, grown.bottom() - 0.07 * 189 - 13.6}, controlOnGround));
        // First miniature at 11v and the third one moved down to 69.8v.
        EXPECT_TRUE(near(frame, {c.miniLeft + 13, 55 + 7}, sky));
        EXPECT_TRUE(near(frame, {c.miniLeft + 13, 349 + 7}, sky));
        // The pointer (never mirrored in shape) with its box at (88.5u, 36.65v).
        const double s = 20.8 / 22.0;
        const QPointF origin = c.pointer + QPointF(0, (28.8 - 30 * s) / 2);
        EXPECT_TRUE(near(frame, origin + QPointF(5, 12) * s, pointerFill, 10));
        EXPECT_TRUE(near(frame, origin + QPointF(4.5, 15) * s, pointerFill, 10));
    }
}

TEST_F(PopupLayoutSceneTest, HoverBarHalfFilledMidway)
{
    for (bool mirrored : {false, true}) {
        const QImage frame = render(PopupLayoutMode::miniature, 0.37, mirrored);
        // Channel 78.3u .. 79.1u (mirrored: from W - 79.1u), 29v .. 44.3v.
        const double x = mirrored ? 800 - 79.1 * 8 + 3.2 : 78.3 * 8 + 3.2;
        const QColor filled = frame.pixelColor(QPoint(static_cast<int>(x), 160));
        EXPECT_GT(filled.red(), 200) << mirrored;
        EXPECT_LT(filled.blue(), 140) << mirrored;
        const QColor empty = frame.pixelColor(QPoint(static_cast<int>(x), 205));
        EXPECT_LT(empty.red(), 200) << mirrored;
        EXPECT_GT(empty.blue(), 150) << mirrored;
    }
}

TEST_F(PopupLayoutSceneTest, FullModeShowsBothPopupsAtTheStillFrame)
{
    for (bool mirrored : {false, true}) {
        const QImage frame = render(PopupLayoutMode::full, 0.5, mirrored);
        const double left = mirrored ? 24 : 440;
        for (double top : {55.0, 259.0}) {
            EXPECT_TRUE(near(frame, {left + 0.1 * 336, top + 0.1 * 189}, sky)) << mirrored << " " << top;
            EXPECT_TRUE(near(frame, {left + 336 - 4, top + 0.1 * 189}, sky)) << mirrored << " " << top;
        }
        // The controls are on.
        EXPECT_TRUE(near(frame, {left + 168 - 67.2 + 13.6, 55 + 189 - 0.07 * 189 - 13.6}, controlOnGround));
    }
}

// While a full popup fades in, it is laid over the desktop as one picture:
// its sky and its ground each show the desktop through them at the popup's
// opacity, not the popup's own body under them.
TEST_F(PopupLayoutSceneTest, AFullPopupFadesInAsOnePicture)
{
    // The moment the upper popup is half in.
    double t = 5;
    for (double at = 5; at <= 12; at += 0.05) {
        if (std::abs(LayoutPreview::Keys::full1().value(at) - 0.5) <
            std::abs(LayoutPreview::Keys::full1().value(t) - 0.5)) {
            t = at;
        }
    }
    const double a = LayoutPreview::Keys::full1().value(t);
    ASSERT_GT(a, 0.3);
    ASSERT_LT(a, 0.7);
    const double f = 0.94 + 0.06 * a;
    const QImage desktop = desktopOnly();
    const QColor ground(52, 59, 71);
    const auto over = [a](QColor top, QColor below) {
        const auto mix = [a](int p, int q) { return static_cast<int>(std::lround(a * p + (1 - a) * q)); };
        return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
    };
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "right edge");
        const QImage frame = render(PopupLayoutMode::full, t / 100.0, mirrored);
        if (!mirrored) {
            ScreenGrab::save(frame, QStringLiteral("layout-preview-full-fading"));
        }
        // The upper popup, 42u x 37.8v at 11v, scaled by f about its top
        // corner at the screen edge (776 or 24).
        const auto at = [&](double across, double down) {
            const double fromEdge = (1.0 - across) * 336 * f;
            return QPointF(mirrored ? 24 + 336 * f - fromEdge : 776 - fromEdge, 55 + down * 189 * f);
        };
        for (const auto& [where, colour] :
             {std::pair{at(0.1, 0.35), sky}, std::pair{at(0.1, 0.8), ground}, std::pair{at(0.9, 0.45), sky}}) {
            const QColor behind = desktop.pixelColor(where.toPoint());
            EXPECT_TRUE(near(frame, where, over(colour, behind), 4));
        }
    }
}

TEST_F(PopupLayoutSceneTest, EllipticRoundedRectFollowsItsCorners)
{
    const QPainterPath path = LayoutPreview::SceneGeometry::ellipticRoundedRect(QRectF(0, 0, 100, 200), 0.5, 0.1);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 200));
    EXPECT_EQ(path.elementAt(0), QPointF(50, 0));
    // A round top, nearly square bottom corners.
    EXPECT_FALSE(path.contains(QPointF(5, 5)));
    EXPECT_TRUE(path.contains(QPointF(5, 190)));
    EXPECT_FALSE(path.contains(QPointF(1, 199)));
    EXPECT_TRUE(path.contains(QPointF(50, 100)));
}

TEST_F(PopupLayoutSceneTest, ShadowIsBlurredOncePerSize)
{
    ShadowCache cache;
    const QImage& first = cache.shadow({40, 30}, 3, 4, QColor(0, 0, 0, 102));
    EXPECT_EQ(first.size(), QSize(56, 46));
    EXPECT_EQ(&cache.shadow({40, 30}, 3, 4, QColor(0, 0, 0, 102)), &first);
    EXPECT_EQ(cache.size(), 1);
    // Soft edge: inside dark, the edge half way, far outside clear.
    EXPECT_GT(qAlpha(first.pixel(28, 23)), 95);
    const int edge = qAlpha(first.pixel(8, 23));
    EXPECT_GT(edge, 20);
    EXPECT_LT(edge, 80);
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
}

} // namespace
