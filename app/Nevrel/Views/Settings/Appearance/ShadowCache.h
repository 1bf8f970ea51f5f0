#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <map>
#include <tuple>

// Blurred drop shadows of rounded rectangles, made once per size and kept:
// the layout preview draws the same few popup sizes on every frame.
class ShadowCache {
public:
    // The shadow of a rounded rectangle of `size` (device pixels) and corner
    // `radius`, in `colour`, blurred by `blur` pixels. The image has a
    // margin of 2·blur around the shape.
    const QImage& shadow(QSize size, int radius, int blur, QColor colour);

    // A box blur (three passes approach a Gaussian) of an ARGB32 image.
    static QImage blurred(const QImage& image, int radius);

    int size() const { return static_cast<int>(m_images.size()); }

private:
    std::map<std::tuple<int, int, int, int, QRgb>, QImage> m_images;
};
