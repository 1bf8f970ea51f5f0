#include "Media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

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

    const QSize size = outputSize(display, target);
    // Fast bilinear is half the cost of the exact filters and looks the same
    // on a moving camera picture; at the same size no filter runs at all.
    m_context = sws_getCachedContext(m_context, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                     size.width(), size.height(), AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr,
                                     nullptr);
    if (!m_context)
        return {};

    QImage& image = bufferFor(size);
    uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(m_context, frame.data, frame.linesize, 0, frame.height, destination, destinationStride);
    if (rows <= 0)
        return {};
    return image;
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
