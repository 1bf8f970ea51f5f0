#include "Media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

TEST(FrameScaler, OutputSizeCoversTheTargetWithoutScalingUp)
{
    struct Case {
        const char* name;
        QSize display;
        QSize target;
        QSize output;
    };
    const Case cases[] = {
        {"no target keeps full size", {1920, 1080}, {}, {1920, 1080}},
        {"same shape, smaller", {1920, 1080}, {480, 270}, {480, 270}},
        {"wider target crops top and bottom", {1920, 1080}, {480, 200}, {480, 270}},
        {"taller target crops the sides", {1920, 1080}, {300, 270}, {480, 270}},
        {"larger target keeps full size", {1920, 1080}, {4000, 3000}, {1920, 1080}},
        {"zoomed beyond the picture", {640, 360}, {3200, 1800}, {640, 360}},
        {"no picture", {}, {480, 270}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameScaler::outputSize(c.display, c.target), c.output);
    }
}

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A 4:2:0 picture of one colour (limited-range BT.601 values).
static FramePtr solidFrame(int width, int height, uint8_t y, uint8_t u, uint8_t v)
{
    FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int row = 0; row < height; ++row)
        std::memset(frame->data[0] + row * frame->linesize[0], y, size_t(width));
    for (int row = 0; row < height / 2; ++row) {
        std::memset(frame->data[1] + row * frame->linesize[1], u, size_t(width / 2));
        std::memset(frame->data[2] + row * frame->linesize[2], v, size_t(width / 2));
    }
    return frame;
}

static void expectColour(const QImage& image, QRgb expected)
{
    ASSERT_FALSE(image.isNull());
    const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_NEAR(qRed(pixel), qRed(expected), 8);
    EXPECT_NEAR(qGreen(pixel), qGreen(expected), 8);
    EXPECT_NEAR(qBlue(pixel), qBlue(expected), 8);
}

TEST(FrameScaler, ConvertsToTheDrawnSizeAndNeverWritesIntoAHeldPicture)
{
    FrameScaler scaler;
    const auto red = solidFrame(320, 240, 81, 90, 240);
    const auto blue = solidFrame(320, 240, 41, 240, 110);

    const QImage first = scaler.convert(*red, QSize(160, 120));
    EXPECT_EQ(first.size(), QSize(160, 120));
    expectColour(first, qRgb(255, 0, 0));

    // The screen still holds the first picture while the next ones arrive:
    // it must stay red.
    QImage last;
    for (int i = 0; i < 5; ++i)
        last = scaler.convert(*blue, QSize(160, 120));
    expectColour(last, qRgb(0, 0, 255));
    expectColour(first, qRgb(255, 0, 0));

    // Without a target the picture keeps its own size.
    EXPECT_EQ(scaler.convert(*blue, QSize()).size(), QSize(320, 240));
}
