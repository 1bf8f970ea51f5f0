#pragma once

#include <QImage>
#include <QSize>

#include <array>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

// Turns decoded pictures into RGB images of the size they are drawn at.
// 4:2:0 pictures, what cameras send, are scaled while still in YUV and then
// converted in one pass; other formats go through swscale. Used by one
// decode thread; the images it returns may be read by other threads while
// it writes the next one, because it only ever writes into a buffer that
// nobody else holds.
class FrameScaler {
public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // The size to convert a picture of `display` size to when it fills
    // `target` (both in pixels, cropping what overhangs): scaled down so that
    // it just covers `target`, never scaled up. An empty target keeps the
    // picture's size.
    static QSize outputSize(QSize display, QSize target);

    // The picture as an RGB32 image of outputSize(display size, target);
    // null when the frame can't be converted.
    QImage convert(const AVFrame& frame, QSize target);

private:
    bool convert420(const AVFrame& frame, QImage& image);
    bool convertWithSwscale(const AVFrame& frame, QImage& image);
    QImage& bufferFor(QSize size);

    SwsContext* m_context = nullptr;
    std::array<QImage, 3> m_buffers;
    // The scaled 4:2:0 planes on their way to RGB.
    std::vector<std::uint8_t> m_scaledPlanes;
};
