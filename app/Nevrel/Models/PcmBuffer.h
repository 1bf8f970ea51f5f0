#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// The layout of PCM samples in a buffer.
struct PcmFormat {
    enum class SampleFormat { int16, float32 };

    double sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::float32;
    bool interleaved = false;

    // 32-bit float, one plane per channel: the form every reader of a
    // buffer works with.
    bool isStandard() const { return sampleFormat == SampleFormat::float32 && !interleaved; }
    static PcmFormat standard(double sampleRate, int channels)
    {
        return {sampleRate, channels, SampleFormat::float32, false};
    }
    int bytesPerSample() const { return sampleFormat == SampleFormat::int16 ? 2 : 4; }

    bool operator==(const PcmFormat&) const = default;
};

// A whole piece of audio in memory: one plane of interleaved frames, or one
// plane per channel.
class PcmBuffer {
public:
    PcmBuffer() = default;
    // Zero-filled, `frames` frames long.
    PcmBuffer(PcmFormat format, qint64 frames);

    const PcmFormat& format() const { return m_format; }
    qint64 frameLength() const { return m_frames; }
    int planeCount() const { return static_cast<int>(m_planes.size()); }
    QByteArray& plane(int index) { return m_planes[static_cast<std::size_t>(index)]; }
    const QByteArray& plane(int index) const { return m_planes[static_cast<std::size_t>(index)]; }

    // The samples of one channel of a standard buffer; null otherwise.
    const float* floatChannel(int channel) const;
    float* floatChannel(int channel);

    bool operator==(const PcmBuffer&) const = default;

private:
    PcmFormat m_format;
    qint64 m_frames = 0;
    std::vector<QByteArray> m_planes;
};
