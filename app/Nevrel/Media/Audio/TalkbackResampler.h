#pragma once

#include "Media/Audio/TalkbackResult.h"

#include <QAudioBuffer>
#include <QAudioFormat>

#include <optional>
#include <vector>

struct SwrContext;

// Converts PCM of any rate, channel count and sample format into 16-bit
// signed mono at the target's rate: every input channel weighs the same in
// the mix. The converter and its filter state carry over from one buffer to
// the next, so consecutive buffers join without a seam; it is never flushed.
// Used from one thread at a time.
class TalkbackResampler {
public:
    // A negative gain counts as 0.
    TalkbackResampler(int sampleRate, float gain);
    ~TalkbackResampler();
    TalkbackResampler(const TalkbackResampler&) = delete;
    TalkbackResampler& operator=(const TalkbackResampler&) = delete;

    int sampleRate() const { return m_sampleRate; }
    float gain() const { return m_gain; }

    // The buffer's samples in the output format, gain applied. Fails with
    // `audioFile` when its format cannot be converted.
    TalkbackResult<std::vector<qint16>> convert(const QAudioBuffer& buffer);
    // The whole part of rate × seconds zero samples.
    std::vector<qint16> silence(double seconds) const;

    // The input format the cached converter was made for.
    const std::optional<QAudioFormat>& inputFormat() const { return m_inputFormat; }
    // How many converters were made so far.
    int convertersMade() const { return m_convertersMade; }

    // Capacity of the output buffer for `frames` input frames.
    static qint64 outputCapacity(int outputRate, int inputRate, qint64 frames);

private:
    bool configure(const QAudioFormat& format);

    int m_sampleRate;
    float m_gain;
    SwrContext* m_converter = nullptr;
    std::optional<QAudioFormat> m_inputFormat;
    int m_convertersMade = 0;
};
