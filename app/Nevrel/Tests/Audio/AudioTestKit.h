#pragma once

#include <QAudioBuffer>
#include <QAudioFormat>

#include <cmath>
#include <numbers>
#include <vector>

// Test signals as PCM buffers.
namespace AudioTestKit {

inline QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sampleFormat);
    return f;
}

// A sine of `frequency` Hz and peak `amplitude` (of full scale), starting at
// frame `offset`.
inline std::vector<float> sine(int rate, double frequency, double amplitude, qint64 frames, qint64 offset = 0)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i)
        samples[size_t(i)] =
            float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i + offset) / double(rate)));
    return samples;
}

inline std::vector<qint16> toInt16(const std::vector<float>& samples)
{
    std::vector<qint16> result;
    result.reserve(samples.size());
    for (float s : samples)
        result.push_back(qint16(std::lround(std::clamp(s, -1.0f, 32767.0f / 32768.0f) * 32768.0f)));
    return result;
}

inline QAudioBuffer int16Buffer(const std::vector<qint16>& samples, int rate, int channels = 1)
{
    const QByteArray bytes(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
    return QAudioBuffer(bytes, format(rate, channels, QAudioFormat::Int16));
}

inline QAudioBuffer floatBuffer(const std::vector<float>& interleaved, int rate, int channels)
{
    const QByteArray bytes(reinterpret_cast<const char*>(interleaved.data()), qsizetype(interleaved.size() * 4));
    return QAudioBuffer(bytes, format(rate, channels, QAudioFormat::Float));
}

inline double rms(const qint16* samples, size_t count)
{
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return std::sqrt(sum / double(count));
}

} // namespace AudioTestKit
