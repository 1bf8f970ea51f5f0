/*
 * Allocates the sample planes of an audio buffer and gives float access to single channels of
 * standard buffers.
 */
#include "Models/PcmBuffer.h"

PcmBuffer::PcmBuffer(PcmFormat format, qint64 frames)
    : m_format(format)
    , m_frames(std::max<qint64>(frames, 0))
{
    // Negative counts become 0. Ten stereo frames take one plane of 10 * 2 * 2 = 40 bytes as
    // interleaved int16, or two planes of 10 * 4 = 40 bytes each in the standard format.
    const int channels = std::max(format.channels, 0);
    const int planes = format.interleaved ? (channels > 0 ? 1 : 0) : channels;
    const qint64 samplesPerPlane = format.interleaved ? m_frames * channels : m_frames;
    for (int i = 0; i < planes; ++i) {
        m_planes.emplace_back(samplesPerPlane * format.bytesPerSample(), '\0');
    }
}

const float* PcmBuffer::floatChannel(int channel) const
{
    if (!m_format.isStandard() || channel < 0 || channel >= planeCount()) {
        return nullptr;
    }
    return reinterpret_cast<const float*>(plane(channel).constData());
}

float* PcmBuffer::floatChannel(int channel)
{
    if (!m_format.isStandard() || channel < 0 || channel >= planeCount()) {
        return nullptr;
    }
    // data() detaches the plane if a copy of the buffer still shares its bytes, so writing here
    // leaves that copy unchanged.
    return reinterpret_cast<float*>(plane(channel).data());
}
