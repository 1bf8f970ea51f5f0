#include "Media/Audio/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<float> sine(float peak, double rate, double seconds, double frequency = 1000)
{
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = peak * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return out;
}

// A square wave of the given amplitude: RMS and peak are both that amplitude.
std::vector<float> square(float amplitude, std::size_t count)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = i % 2 ? amplitude : -amplitude;
    }
    return out;
}

float gainDB(float linear)
{
    return 20 * std::log10(linear);
}

} // namespace

TEST(Loudness, levels)
{
    EXPECT_EQ(Loudness::dB(0), -120);
    EXPECT_EQ(Loudness::dB(-0.5f), -120);
    EXPECT_NEAR(Loudness::dB(0.1f), -20, 1e-5);
    EXPECT_NEAR(Loudness::linear(-20), 0.1f, 1e-7);
    EXPECT_EQ(Loudness::peakDB({}), -120);
    EXPECT_NEAR(Loudness::peakDB(std::vector<float>{0.1f, -0.5f, 0.2f}), -6.0206f, 1e-3);
}

TEST(Loudness, silenceHasNoLevelAndGainOne)
{
    const std::vector<float> silence(48000, 0.0f);
    EXPECT_FALSE(Loudness::gatedRMSdB(silence, 48000));
    EXPECT_FALSE(Loudness::gatedRMSdB({}, 48000));
    EXPECT_EQ(Loudness::peakDB(silence), -120);
    EXPECT_EQ(Loudness::normalizationGain(silence, 48000), 1);
    EXPECT_EQ(Loudness::normalizationGain({}, 48000), 1);
}

TEST(Loudness, sineIsCutToTheTarget)
{
    // Peak 0.5: RMS about -9 dB, peak about -6 dB; the target asks for -11 dB,
    // the ceiling would allow +5 dB.
    const auto samples = sine(0.5f, 48000, 1.0);
    EXPECT_NEAR(*Loudness::gatedRMSdB(samples, 48000), -9.03f, 0.02f);
    const float gain = Loudness::normalizationGain(samples, 48000);
    EXPECT_NEAR(gainDB(gain), -10.97f, 0.02f);
    EXPECT_NEAR(gain, 0.283f, 0.002f);
}

TEST(Loudness, gainIsClampedAndKeepsThePeakBelowTheCeiling)
{
    // Quiet: RMS -45 dB, peak -30 dB. Target +25 dB, ceiling +29 dB: +18 dB.
    std::vector<float> quiet = square(Loudness::linear(-45), 44100);
    quiet[100] = Loudness::linear(-30);
    EXPECT_NEAR(gainDB(Loudness::normalizationGain(quiet, 44100)), 18, 1e-3);
    EXPECT_NEAR(Loudness::normalizationGain(quiet, 44100), 7.943f, 1e-3);

    // Clipped at full scale: RMS 0 dB, the target rule's -20 dB wins.
    EXPECT_NEAR(gainDB(Loudness::normalizationGain(square(1.0f, 48000), 48000)), -20, 1e-3);

    // Quiet body with one spike at full scale: the ceiling rule (-1 dB) wins
    // over the target rule's boost.
    std::vector<float> spiky = square(Loudness::linear(-30), 48000);
    spiky[5] = 1.0f;
    EXPECT_NEAR(gainDB(Loudness::normalizationGain(spiky, 48000)), -1, 1e-3);

    // Far too loud for the cut limit is impossible with samples within ±1, so
    // the -30 dB floor shows with a level above full scale.
    EXPECT_NEAR(gainDB(Loudness::normalizationGain(square(100.0f, 4800), 48000)), -30, 1e-3);
}

TEST(Loudness, blocksAtOrBelowTheGateDoNotCount)
{
    // 2400-sample blocks at 48 kHz: one loud block at -10 dB, one at the gate
    // exactly, one below it. Only the loud block counts.
    float gate = Loudness::linear(Loudness::gateDBFS);
    while (Loudness::dB(gate) > Loudness::gateDBFS) {
        gate = std::nextafter(gate, 0.0f);
    }
    ASSERT_NEAR(Loudness::dB(gate), Loudness::gateDBFS, 1e-4);
    std::vector<float> samples = square(Loudness::linear(-10), 2400);
    const auto atGate = square(gate, 2400);
    const auto below = square(Loudness::linear(-60), 2400);
    samples.insert(samples.end(), atGate.begin(), atGate.end());
    samples.insert(samples.end(), below.begin(), below.end());
    EXPECT_NEAR(*Loudness::gatedRMSdB(samples, 48000), -10, 1e-3);
    EXPECT_FALSE(Loudness::gatedRMSdB(atGate, 48000));
    EXPECT_EQ(Loudness::normalizationGain(atGate, 48000), 1);

    // The last block may be shorter; block length has a floor of one sample.
    const std::vector<float> three{0.5f, 0.5f, 0.5f};
    EXPECT_NEAR(*Loudness::gatedRMSdB(three, 44100), Loudness::dB(0.5f), 1e-5);
    EXPECT_NEAR(*Loudness::gatedRMSdB(three, 1), Loudness::dB(0.5f), 1e-5);
}

TEST(Loudness, blockLengthFollowsTheSampleRate)
{
    // At 22050 Hz a block is 1102 samples: a loud burst filling one block
    // and silence elsewhere measures the burst's own level.
    std::vector<float> samples(1102 * 4, 0.0f);
    for (std::size_t i = 1102; i < 2204; ++i) {
        samples[i] = i % 2 ? 0.25f : -0.25f;
    }
    EXPECT_NEAR(*Loudness::gatedRMSdB(samples, 22050), Loudness::dB(0.25f), 1e-4);
    // Shifted by one sample the burst spans two blocks, both counted, and
    // the level is lower than the burst's own.
    std::vector<float> shifted(samples.size() + 1, 0.0f);
    std::copy(samples.begin(), samples.end(), shifted.begin() + 1);
    EXPECT_LT(*Loudness::gatedRMSdB(shifted, 22050), Loudness::dB(0.25f) - 0.001f);
}
