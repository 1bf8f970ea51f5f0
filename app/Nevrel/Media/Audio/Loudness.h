#pragma once

#include <optional>
#include <span>

// Loudness of mono samples (full scale ±1.0) and the one linear gain that
// brings an announcement to the common level without clipping.
class Loudness {
public:
    static constexpr float targetDBFS = -20;
    static constexpr float ceilingDBFS = -1;
    static constexpr float gateDBFS = -50;
    static constexpr float maxBoostDB = 18;
    static constexpr float maxCutDB = -30;
    static constexpr double blockSeconds = 0.05;
    // The level of silence.
    static constexpr float floorDB = -120;

    // 20·log10(x), or -120 for x <= 0.
    static float dB(float amplitude);
    static float linear(float dB);
    // RMS over the 50 ms blocks louder than the gate; nothing when none is.
    static std::optional<float> gatedRMSdB(std::span<const float> samples, double sampleRate);
    // Level of the largest absolute sample; -120 when there is none.
    static float peakDB(std::span<const float> samples);
    // Gain to -20 dBFS, with the peak kept at or below -1 dBFS, within
    // -30 … +18 dB; 1 for silence.
    static float normalizationGain(std::span<const float> samples, double sampleRate);
};
