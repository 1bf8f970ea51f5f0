#include "Media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/scale.h>

#include <algorithm>
#include <atomic>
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

VideoPicture FrameScaler::convert(const AVFrame& frame, QSize target)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    // Non-square pixels are stretched to their shown shape.
    QSize display(frame.width, frame.height);
    const AVRational aspect = frame.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
        display.setWidth(std::max(1, int(std::lround(double(frame.width) * aspect.num / aspect.den))));

    const QSize size = outputSize(display, target);
    if (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P)
        return convert420(frame, size);
    QImage& image = bufferFor(size);
    if (image.isNull() || !convertWithSwscale(frame, image))
        return {};
    return VideoPicture(image);
}

VideoPicture FrameScaler::convert420(const AVFrame& frame, QSize size)
{
    VideoPicture::Planes planes;
    planes.size = size;
    planes.fullRange = frame.format == AV_PIX_FMT_YUVJ420P;
    if (size == QSize(frame.width, frame.height)) {
        // The decoder's frame is reference-counted: holding it costs no copy.
        AVFrame* held = av_frame_clone(&frame);
        if (!held)
            return {};
        planes.owner = std::shared_ptr<const AVFrame>(held, [](const AVFrame* done) {
            AVFrame* owned = const_cast<AVFrame*>(done);
            av_frame_free(&owned);
        });
        for (size_t plane = 0; plane < 3; ++plane) {
            planes.data[plane] = held->data[plane];
            planes.stride[plane] = held->linesize[plane];
        }
        return VideoPicture(std::move(planes));
    }
    // Bilinear in YUV, so that only the smaller picture is converted.
    const int width = size.width();
    const int height = size.height();
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const size_t lumaSize = size_t(width) * size_t(height);
    const size_t chromaSize = size_t(chromaWidth) * size_t(chromaHeight);
    const std::shared_ptr<std::vector<std::uint8_t>> buffer = planesBuffer(lumaSize + 2 * chromaSize);
    std::uint8_t* scaledY = buffer->data();
    std::uint8_t* scaledU = scaledY + lumaSize;
    std::uint8_t* scaledV = scaledU + chromaSize;
    if (libyuv::I420Scale(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
                          frame.linesize[2], frame.width, frame.height, scaledY, width, scaledU, chromaWidth, scaledV,
                          chromaWidth, width, height, libyuv::kFilterBilinear) != 0)
        return {};
    planes.owner = buffer;
    planes.data = {scaledY, scaledU, scaledV};
    planes.stride = {width, chromaWidth, chromaWidth};
    return VideoPicture(std::move(planes));
}

std::shared_ptr<std::vector<std::uint8_t>> FrameScaler::planesBuffer(size_t bytes)
{
    // As with the images: a buffer a picture still holds is not touched.
    for (std::shared_ptr<std::vector<std::uint8_t>>& buffer : m_planeBuffers) {
        if (!buffer || buffer.use_count() == 1) {
            // The last other holder let go on another thread; see its
            // reads before writing.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!buffer)
                buffer = std::make_shared<std::vector<std::uint8_t>>();
            buffer->resize(bytes);
            return buffer;
        }
    }
    m_planeBuffers[0] = std::make_shared<std::vector<std::uint8_t>>(bytes);
    return m_planeBuffers[0];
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
