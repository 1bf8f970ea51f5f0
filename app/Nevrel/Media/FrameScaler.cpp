#include "Media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>

FrameScaler::~FrameScaler()
{
    sws_freeContext(m_context);
}

QSize FrameScaler::outputSize(QSize display, QSize target)
{
    if (display.isEmpty())
        return {};
    if (target.isEmpty())
        return display;
    const double scale = std::max(double(target.width()) / display.width(), double(target.height()) / display.height());
    if (scale >= 1.0)
        return display;
    const int width = std::clamp(int(std::ceil(display.width() * scale - 1e-6)), 1, display.width());
    const int height = std::clamp(int(std::ceil(display.height() * scale - 1e-6)), 1, display.height());
    return {width, height};
}

QImage FrameScaler::convert(const AVFrame& frame, QSize target)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    // Non-square pixels are stretched to their shown shape.
    QSize display(frame.width, frame.height);
    const AVRational aspect = frame.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
        display.setWidth(std::max(1, int(std::lround(double(frame.width) * aspect.num / aspect.den))));

    QImage& image = bufferFor(outputSize(display, target));
    if (image.isNull())
        return {};
    const bool converted = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P
                               ? convert420(frame, image)
                               : convertWithSwscale(frame, image);
    if (!converted)
        return {};
    return image;
}

bool FrameScaler::convert420(const AVFrame& frame, QImage& image)
{
    const std::uint8_t* y = frame.data[0];
    const std::uint8_t* u = frame.data[1];
    const std::uint8_t* v = frame.data[2];
    int yStride = frame.linesize[0];
    int uStride = frame.linesize[1];
    int vStride = frame.linesize[2];
    const int width = image.width();
    const int height = image.height();
    if (width != frame.width || height != frame.height) {
        // Bilinear in YUV, so that only the smaller picture is converted.
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        const size_t lumaSize = size_t(width) * size_t(height);
        const size_t chromaSize = size_t(chromaWidth) * size_t(chromaHeight);
        m_scaledPlanes.resize(lumaSize + 2 * chromaSize);
        std::uint8_t* scaledY = m_scaledPlanes.data();
        std::uint8_t* scaledU = scaledY + lumaSize;
        std::uint8_t* scaledV = scaledU + chromaSize;
        if (libyuv::I420Scale(y, yStride, u, uStride, v, vStride, frame.width, frame.height, scaledY, width, scaledU,
                              chromaWidth, scaledV, chromaWidth, width, height, libyuv::kFilterBilinear) != 0)
            return false;
        y = scaledY;
        u = scaledU;
        v = scaledV;
        yStride = width;
        uStride = chromaWidth;
        vStride = chromaWidth;
    }
    // libyuv's ARGB is the byte order of QImage's RGB32 with opaque alpha.
    // Both matrices are BT.601, the one swscale applies by default; the
    // JPEG one reads full-range values.
    const auto toRgb = frame.format == AV_PIX_FMT_YUVJ420P ? &libyuv::J420ToARGB : &libyuv::I420ToARGB;
    return toRgb(y, yStride, u, uStride, v, vStride, image.bits(), int(image.bytesPerLine()), width, height) == 0;
}

bool FrameScaler::convertWithSwscale(const AVFrame& frame, QImage& image)
{
    // Fast bilinear is half the cost of the exact filters and looks the same
    // on a moving camera picture; at the same size no filter runs at all.
    m_context = sws_getCachedContext(m_context, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                     image.width(), image.height(), AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!m_context)
        return false;
    uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    return sws_scale(m_context, frame.data, frame.linesize, 0, frame.height, destination, destinationStride) > 0;
}

QImage& FrameScaler::bufferFor(QSize size)
{
    // A buffer still held by the screen or by the newest-frame slot is in
    // use; write only into one that nobody but this scaler references.
    for (QImage& buffer : m_buffers) {
        if (!buffer.isNull() && buffer.size() == size && buffer.isDetached())
            return buffer;
    }
    for (QImage& buffer : m_buffers) {
        if (buffer.isNull() || buffer.isDetached()) {
            buffer = QImage(size, QImage::Format_RGB32);
            return buffer;
        }
    }
    // All are held elsewhere: replace one; its holders keep their copy.
    m_buffers[0] = QImage(size, QImage::Format_RGB32);
    return m_buffers[0];
}
