/*
 * Reads samples one by one from either layout and either sample format and writes them in frame
 * order as float. The sizes of all needed planes are checked first, because the per-sample reader
 * does no bounds checks of its own.
 */
#include "Media/Audio/PcmAudioBuffer.h"

#include <QAudioFormat>

#include <cstring>

namespace {

// Interleaved data sits in plane 0, so channel 1 of stereo frame 3 has index 3 × 2 + 1 = 7, which
// is byte 28 for float. Formats other than float32 are read as 16-bit integers. The memcpy avoids
// relying on the alignment of the bytes.
float bufferSampleAt(const PcmBuffer& buffer, int channel, qint64 frame)
{
    const PcmFormat& format = buffer.format();
    const int plane = format.interleaved ? 0 : channel;
    const qint64 index = format.interleaved ? frame * format.channels + channel : frame;
    const QByteArray& bytes = buffer.plane(plane);
    if (format.sampleFormat == PcmFormat::SampleFormat::float32) {
        float value = 0;
        std::memcpy(&value, bytes.constData() + index * 4, sizeof value);
        return value;
    }
    qint16 value = 0;
    std::memcpy(&value, bytes.constData() + index * 2, sizeof value);
    return static_cast<float>(value) / 32768.0f;
}

} // namespace

QAudioBuffer PcmAudioBuffer::interleaved(const PcmBuffer& buffer)
{
    const PcmFormat& format = buffer.format();
    const int channels = format.channels;
    const qint64 frames = buffer.frameLength();
    const int planesNeeded = format.interleaved ? 1 : channels;
    if (channels <= 0 || frames <= 0 || buffer.planeCount() < planesNeeded)
        return {};
    const qint64 bytesPerPlane =
        format.interleaved ? frames * channels * format.bytesPerSample() : frames * format.bytesPerSample();
    // A plane shorter than the frame count promises gives an empty result instead of a read past
    // its end.
    for (int plane = 0; plane < planesNeeded; ++plane) {
        if (buffer.plane(plane).size() < bytesPerPlane)
            return {};
    }

    QByteArray data(frames * channels * static_cast<qint64>(sizeof(float)), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(data.data());
    for (qint64 frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel)
            *out++ = bufferSampleAt(buffer, channel, frame);
    }

    QAudioFormat audioFormat;
    audioFormat.setSampleRate(static_cast<int>(format.sampleRate));
    audioFormat.setChannelCount(channels);
    audioFormat.setSampleFormat(QAudioFormat::Float);
    return QAudioBuffer(data, audioFormat);
}
