#pragma once

#include "Media/VideoPicture.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;
struct SwsContext;

// Turns decoded pictures into pictures of the size they are drawn at.
// 4:2:0 pictures, what cameras send, are scaled while still in YUV and stay
// in YUV (at full size without a copy: the picture holds the decoder's
// frame); other formats go through swscale into RGB. Used by one decode
// thread; the pictures it returns may be read by other threads while it
// writes the next one, because it only ever writes into a buffer that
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

    // The picture at outputSize(display size, target); null when the frame
    // can't be converted.
    VideoPicture convert(const AVFrame& frame, QSize target);

private:
    VideoPicture convert420(const AVFrame& frame, QSize size);
    bool convertWithSwscale(const AVFrame& frame, QImage& image);
    QImage& bufferFor(QSize size);
    std::shared_ptr<std::vector<std::uint8_t>> planesBuffer(size_t bytes);

    SwsContext* m_context = nullptr;
    std::array<QImage, 3> m_buffers;
    // Scaled 4:2:0 planes, reused once no picture holds them.
    std::array<std::shared_ptr<std::vector<std::uint8_t>>, 3> m_planeBuffers;
};
