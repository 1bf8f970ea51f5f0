#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Turns the bytes of one snapshot reply into a picture, within bounds: the
// size the file declares is read first, and a picture larger than the
// biggest camera picture (8K) is not decoded at all, so one reply cannot
// make the process hold hundreds of megabytes.
class SnapshotDecode {
public:
    static constexpr qint64 maxPixels = qint64(7680) * 4320;

    // Nothing for bytes that are no picture, or one above `maxPixels`.
    static std::optional<QImage> decode(const QByteArray& data);
};
