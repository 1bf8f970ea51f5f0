#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <memory>

// A decoded picture on its way to the screen, already at the size it is
// drawn at. 4:2:0 pictures, what cameras send, stay in YUV until they are
// painted, so that the colour conversion writes straight into the window
// instead of into an RGB copy that painting would copy once more; other
// formats arrive as an RGB image. Cheap to copy; its pixels never change
// while a copy exists, so it may be handed between threads.
class VideoPicture {
public:
    // The planes of a 4:2:0 picture; `owner` keeps them alive.
    struct Planes {
        std::shared_ptr<const void> owner;
        std::array<const std::uint8_t*, 3> data{};
        std::array<int, 3> stride{};
        QSize size;
        // Full-range (JPEG) values instead of the limited video range.
        bool fullRange = false;
    };

    VideoPicture() = default;
    // An RGB32 (or ARGB32, opaque) image.
    explicit VideoPicture(QImage image);
    explicit VideoPicture(Planes planes);

    bool isNull() const { return size().isEmpty(); }
    QSize size() const;

    // The whole picture as an RGB32 image.
    QImage toImage() const;

    // Writes the picture's pixels in `source` into `target` with their top
    // left at `at`, as opaque pixels. `target` must be RGB32, ARGB32 or
    // premultiplied ARGB32 and hold the whole rectangle, which must lie in
    // the picture; false (and nothing written) otherwise.
    bool paint(QImage& target, QPoint at, QRect source) const;

private:
    bool paintPlanes(QImage& target, QPoint at, QRect source) const;

    QImage m_image;
    Planes m_planes;
};
