#include "Media/Audio/PcmBufferCopy.h"

#include <QByteArray>

QAudioBuffer PcmBufferCopy::deepCopy(const QAudioBuffer& source)
{
    const QAudioFormat format = source.format();
    const qint64 frames = source.frameCount();
    if (!format.isValid() || frames <= 0)
        return QAudioBuffer();
    // QByteArray(pointer, size) always allocates, unlike a copy of the
    // buffer's own (shared) byte array.
    const QByteArray bytes(source.constData<char>(), qsizetype(frames) * format.bytesPerFrame());
    return QAudioBuffer(bytes, format, source.startTime());
}
