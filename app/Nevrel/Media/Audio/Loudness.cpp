/*
 * Measures the level of mono samples and derives one gain from it. normalizationGain() takes the
 * gated RMS for the distance to the target and the peak for the headroom, and works in dB until
 * the final conversion to a linear factor. Nothing is stored between calls.
 */
#include "Media/Audio/Loudness.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

float Loudness::dB(float amplitude)
{
    return amplitude > 0 ? 20.0f * std::log10(amplitude) : floorDB;
}

float Loudness::linear(float level)
{
    return std::pow(10.0f, level / 20.0f);
}

std::optional<float> Loudness::gatedRMSdB(std::span<const float> samples, double sampleRate)
{
    // At least one sample per block, because a block length of 0 would keep the loop below from
    // advancing.
    const double blockLength = std::floor(sampleRate * blockSeconds);
    const std::size_t block =
        std::isfinite(blockLength) && blockLength >= 1 ? static_cast<std::size_t>(blockLength) : 1;
    if (samples.empty()) {
        return std::nullopt;
    }
    double totalSquares = 0;
    std::size_t totalSamples = 0;
    for (std::size_t start = 0; start < samples.size(); start += block) {
        const std::size_t count = std::min(block, samples.size() - start);
        double squares = 0;
        for (std::size_t i = start; i < start + count; ++i) {
            squares += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
        }
        const auto rms = static_cast<float>(std::sqrt(squares / static_cast<double>(count)));
        if (rms > 0 && dB(rms) > gateDBFS) {
            // Squares are summed rather than block levels averaged, so a short last block weighs
            // only by its length.
            totalSquares += squares;
            totalSamples += count;
        }
    }
    if (totalSamples == 0) {
        return std::nullopt;
    }
    return dB(static_cast<float>(std::sqrt(totalSquares / static_cast<double>(totalSamples))));
}

float Loudness::peakDB(std::span<const float> samples)
{
    float peak = 0;
    for (const float sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    return dB(peak);
}

float Loudness::normalizationGain(std::span<const float> samples, double sampleRate)
{
    const auto level = gatedRMSdB(samples, sampleRate);
    if (!level) {
        return 1;
    }
    // The smaller gain wins: at level -30 and peak -6 the target asks for 10 dB but the headroom
    // allows 5, giving a factor of about 1.78.
    const float gain = std::min(targetDBFS - *level, ceilingDBFS - peakDB(samples));
    return linear(std::clamp(gain, maxCutDB, maxBoostDB));
}
