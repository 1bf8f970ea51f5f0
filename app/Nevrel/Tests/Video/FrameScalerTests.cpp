#include "Media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <array>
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

    const VideoPicture first = scaler.convert(*red, QSize(160, 120));
    EXPECT_EQ(first.size(), QSize(160, 120));
    expectColour(first.toImage(), qRgb(255, 0, 0));

    // The screen still holds the first picture while the next ones arrive:
    // it must stay red.
    VideoPicture last;
    for (int i = 0; i < 5; ++i)
        last = scaler.convert(*blue, QSize(160, 120));
    expectColour(last.toImage(), qRgb(0, 0, 255));
    expectColour(first.toImage(), qRgb(255, 0, 0));

    // Without a target the picture keeps its own size.
    EXPECT_EQ(scaler.convert(*blue, QSize()).size(), QSize(320, 240));
}

struct YuvColour {
    uint8_t y, u, v;
};

// A picture in four quadrants of one colour each (top left, top right,
// bottom left, bottom right), split on even pixels so that no chroma
// sample straddles two of them.
static FramePtr quadrantFrame(AVPixelFormat format, QSize size, const std::array<YuvColour, 4>& colours)
{
    FramePtr frame(av_frame_alloc());
    frame->width = size.width();
    frame->height = size.height();
    frame->format = format;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const int splitX = size.width() / 4 * 2;
    const int splitY = size.height() / 4 * 2;
    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane ? descriptor->log2_chroma_w : 0;
        const int shiftY = plane ? descriptor->log2_chroma_h : 0;
        const int width = AV_CEIL_RSHIFT(size.width(), shiftX);
        const int height = AV_CEIL_RSHIFT(size.height(), shiftY);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const int quadrant = ((row << shiftY) >= splitY ? 2 : 0) + ((column << shiftX) >= splitX ? 1 : 0);
                const YuvColour& colour = colours[size_t(quadrant)];
                frame->data[plane][row * frame->linesize[plane] + column] = plane == 0   ? colour.y
                                                                            : plane == 1 ? colour.u
                                                                                         : colour.v;
            }
        }
    }
    return frame;
}

TEST(FrameScaler, EveryPathShowsThePictureInItsColoursAndPlaces)
{
    // Red, green, blue and a dark grey, in limited range (BT.601) and in
    // the full range of the JPEG formats; the grey tells the ranges apart.
    const std::array<YuvColour, 4> limited = {{{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {44, 128, 128}}};
    const std::array<YuvColour, 4> full = {{{76, 85, 255}, {150, 44, 21}, {29, 255, 107}, {32, 128, 128}}};
    const std::array<QRgb, 4> rgb = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(32, 32, 32)};
    struct Case {
        const char* name;
        AVPixelFormat format;
        QSize size;
        QSize target;
        QSize output;
    };
    const Case cases[] = {
        {"full size, no scaling", AV_PIX_FMT_YUV420P, {1920, 1080}, {}, {1920, 1080}},
        {"full size, full range", AV_PIX_FMT_YUVJ420P, {1920, 1080}, {1920, 1080}, {1920, 1080}},
        {"scaled down", AV_PIX_FMT_YUV420P, {1920, 1080}, {640, 360}, {640, 360}},
        {"scaled down, full range", AV_PIX_FMT_YUVJ420P, {640, 480}, {320, 240}, {320, 240}},
        {"odd size", AV_PIX_FMT_YUV420P, {321, 241}, {}, {321, 241}},
        {"odd size scaled", AV_PIX_FMT_YUV420P, {321, 241}, {160, 120}, {160, 121}},
        {"other formats", AV_PIX_FMT_YUV422P, {640, 360}, {320, 180}, {320, 180}},
    };
    FrameScaler scaler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fullRange = c.format == AV_PIX_FMT_YUVJ420P;
        const FramePtr frame = quadrantFrame(c.format, c.size, fullRange ? full : limited);
        const QImage image = scaler.convert(*frame, c.target).toImage();
        ASSERT_EQ(image.size(), c.output);
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        const int left = image.width() / 4;
        const int right = image.width() * 3 / 4;
        const int top = image.height() / 4;
        const int bottom = image.height() * 3 / 4;
        const QPoint probes[] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
        for (size_t quadrant = 0; quadrant < 4; ++quadrant) {
            SCOPED_TRACE(quadrant);
            const QRgb pixel = image.pixel(probes[quadrant]);
            EXPECT_NEAR(qRed(pixel), qRed(rgb[quadrant]), 8);
            EXPECT_NEAR(qGreen(pixel), qGreen(rgb[quadrant]), 8);
            EXPECT_NEAR(qBlue(pixel), qBlue(rgb[quadrant]), 8);
            EXPECT_EQ(qAlpha(pixel), 255);
        }
    }
}
