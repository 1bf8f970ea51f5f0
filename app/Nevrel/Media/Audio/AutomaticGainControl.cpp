/*
 * Cuts each call's samples into short blocks and scales each block by a gain found from its own
 * level and peak. The adaptive gain and the last linear gain carry over between blocks and calls,
 * so samples must arrive in stream order. Nothing is held back: the rest at the end of a call
 * becomes a shorter block.
 */
#include "Media/Audio/AutomaticGainControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

static float sanitisedGain(float gain)
{
    if (!std::isfinite(gain))
        return 1.0f;
    return std::max(gain, 0.0f);
}

AutomaticGainControl::AutomaticGainControl(int sampleRate, float outputGain, bool adaptive)
    : m_sampleRate(std::max(1, sampleRate))
    , m_outputGain(sanitisedGain(outputGain))
    , m_adaptive(adaptive)
    , m_applied(m_outputGain)
{
}

int AutomaticGainControl::blockLength() const
{
    return m_sampleRate >= 100 ? m_sampleRate / 100 : 1;
}

std::vector<qint16> AutomaticGainControl::process(std::span<const qint16> samples)
{
    std::vector<qint16> output;
    if (samples.empty())
        return output;
    output.reserve(samples.size());
    const size_t length = size_t(blockLength());
    for (size_t start = 0; start < samples.size(); start += length)
        processBlock(samples.subspan(start, std::min(length, samples.size() - start)), output);
    return output;
}

void AutomaticGainControl::processBlock(std::span<const qint16> block, std::vector<qint16>& output)
{
    const size_t n = block.size();
    float peak = 0.0f;
    double sum = 0.0;
    for (qint16 sample : block) {
        peak = std::max(peak, float(std::abs(int(sample))));
        sum += double(sample) * double(sample);
    }

    if (m_adaptive && n > 0) {
        const float rms = float(std::sqrt(sum / double(n))) / 32768.0f;
        if (rms > 0.0f) {
            const float level = 20.0f * std::log10(rms);
            if (level > gateDBFS) {
                const float wanted = std::clamp(targetDBFS - level, minGainDB, maxGainDB);
                // Too much gain is cut at once, while a rise is limited by time: at -32 dBFS the
                // wanted gain is 12 dB, but a 10 ms block adds at most 0.12 dB.
                if (m_gainDB > wanted)
                    m_gainDB = wanted;
                else
                    m_gainDB = std::min(wanted, m_gainDB + float(n) * riseDBPerSecond / float(m_sampleRate));
            }
        }
    }

    float linear = std::pow(10.0f, m_gainDB / 20.0f) * m_outputGain;
    if (peak > 0.0f && peak * linear > ceiling)
        linear = ceiling / peak;

    // A rising gain starts from the previous one, which is the smaller, so no factor in the ramp
    // exceeds the limited gain and the ceiling holds throughout the block.
    const float start = std::min(linear, m_applied);
    for (size_t i = 1; i <= n; ++i) {
        const float factor = start + (linear - start) * float(i) / float(n);
        const float value = std::round(float(block[i - 1]) * factor);
        output.push_back(qint16(std::clamp(value, -32768.0f, 32767.0f)));
    }
    m_applied = linear;
}
