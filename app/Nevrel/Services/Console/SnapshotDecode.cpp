#include "Services/Console/SnapshotDecode.h"

#include <QBuffer>
#include <QImageReader>

std::optional<QImage> SnapshotDecode::decode(const QByteArray& data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxPixels) {
        return std::nullopt;
    }
    // Also for formats that declare nothing before decoding: four bytes a
    // pixel of the largest picture allowed, in MiB.
    reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > maxPixels) {
        return std::nullopt;
    }
    return image;
}
