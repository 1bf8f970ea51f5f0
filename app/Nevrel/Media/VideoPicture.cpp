#include "Media/VideoPicture.h"

#include <libyuv/convert_argb.h>

#include <cstring>

namespace {

bool isOpaqueRgbTarget(const QImage& image)
{
    const QImage::Format format = image.format();
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

VideoPicture::VideoPicture(QImage image)
    : m_image(isOpaqueRgbTarget(image) ? std::move(image) : image.convertToFormat(QImage::Format_RGB32))
{
}

VideoPicture::VideoPicture(Planes planes)
    : m_planes(std::move(planes))
{
}

QSize VideoPicture::size() const
{
    return m_planes.owner ? m_planes.size : m_image.size();
}

QImage VideoPicture::toImage() const
{
    if (!m_planes.owner)
        return m_image;
    QImage image(size(), QImage::Format_RGB32);
    if (image.isNull() || !paintPlanes(image, QPoint(), image.rect()))
        return {};
    return image;
}

bool VideoPicture::paint(QImage& target, QPoint at, QRect source) const
{
    // A shared target would be detached by writing; the caller's painter
    // would then go on drawing into the old pixels.
    if (source.isEmpty() || !QRect(QPoint(), size()).contains(source) || !isOpaqueRgbTarget(target) ||
        !target.isDetached() || !target.rect().contains(QRect(at, source.size())))
        return false;
    if (m_planes.owner)
        return paintPlanes(target, at, source);
    const qsizetype rowBytes = qsizetype(source.width()) * 4;
    for (int row = 0; row < source.height(); ++row)
        std::memcpy(target.scanLine(at.y() + row) + qsizetype(at.x()) * 4,
                    m_image.constScanLine(source.y() + row) + qsizetype(source.x()) * 4, size_t(rowBytes));
    return true;
}

bool VideoPicture::paintPlanes(QImage& target, QPoint at, QRect source) const
{
    // Each chroma sample covers two pixels of two rows, counted from the
    // picture's top left; libyuv pairs them from the first pixel and row it
    // is given. A rectangle that starts on an odd row or column gets that
    // row or column on its own.
    if (source.y() % 2 && source.height() > 1) {
        return paintPlanes(target, at, QRect(source.x(), source.y(), source.width(), 1)) &&
               paintPlanes(target, at + QPoint(0, 1), source.adjusted(0, 1, 0, 0));
    }
    if (source.x() % 2 && source.width() > 1) {
        return paintPlanes(target, at, QRect(source.x(), source.y(), 1, source.height())) &&
               paintPlanes(target, at + QPoint(1, 0), source.adjusted(1, 0, 0, 0));
    }
    const qsizetype x = source.x();
    const qsizetype y = source.y();
    const std::uint8_t* luma = m_planes.data[0] + y * m_planes.stride[0] + x;
    const std::uint8_t* u = m_planes.data[1] + y / 2 * m_planes.stride[1] + x / 2;
    const std::uint8_t* v = m_planes.data[2] + y / 2 * m_planes.stride[2] + x / 2;
    // Not scanLine(): the caller checked that the target is not shared, so
    // bits() writes in place.
    std::uint8_t* out = target.bits() + qsizetype(at.y()) * target.bytesPerLine() + qsizetype(at.x()) * 4;
    // libyuv's ARGB is the byte order of QImage's RGB32 with opaque alpha.
    // Both matrices are BT.601, the one swscale applies by default; the
    // JPEG one reads full-range values.
    const auto toRgb = m_planes.fullRange ? &libyuv::J420ToARGB : &libyuv::I420ToARGB;
    return toRgb(luma, m_planes.stride[0], u, m_planes.stride[1], v, m_planes.stride[2], out,
                 int(target.bytesPerLine()), source.width(), source.height()) == 0;
}
