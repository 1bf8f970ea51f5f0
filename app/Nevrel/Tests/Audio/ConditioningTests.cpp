#include "AudioTestKit.h"

#include "Media/Audio/AutomaticGainControl.h"
#include "Media/Audio/PcmBufferCopy.h"
#include "Media/Audio/TalkbackResampler.h"

#include <gtest/gtest.h>

#include <limits>

using namespace AudioTestKit;

TEST(PcmBufferCopyTests, copyOwnsItsSamples)
{
    qint16 samples[] = {1, -2, 3, -4, 5, -6};
    const QAudioBuffer source(QByteArray::fromRawData(reinterpret_cast<const char*>(samples), sizeof samples),
                              format(8000, 2, QAudioFormat::Int16));
    const QAudioBuffer copy = PcmBufferCopy::deepCopy(source);
    samples[0] = 99;
    samples[5] = 99;
    ASSERT_EQ(copy.frameCount(), 3);
    EXPECT_EQ(copy.format(), source.format());
    const qint16* copied = copy.constData<qint16>();
    EXPECT_EQ(std::vector<qint16>(copied, copied + 6), (std::vector<qint16>{1, -2, 3, -4, 5, -6}));
}

TEST(PcmBufferCopyTests, emptyAndPartialBuffers)
{
    EXPECT_EQ(PcmBufferCopy::deepCopy(QAudioBuffer()).frameCount(), 0);
    // Five bytes of 16-bit stereo: one whole frame, one byte left over.
    const QAudioBuffer odd(QByteArray("\x01\x00\x02\x00\x03", 5), format(8000, 2, QAudioFormat::Int16));
    const QAudioBuffer copy = PcmBufferCopy::deepCopy(odd);
    EXPECT_EQ(copy.frameCount(), 1);
    EXPECT_EQ(copy.byteCount(), 4);
}

TEST(TalkbackResamplerTests, stereoFloatIsMixedDownAndResampled)
{
    EXPECT_EQ(TalkbackResampler::outputCapacity(16000, 48000, 4800), 2624);

    const std::vector<float> tone = sine(48000, 440.0, 0.5, 4800);
    std::vector<float> same, opposite;
    for (float s : tone) {
        same.insert(same.end(), {s, s});
        opposite.insert(opposite.end(), {s, -s});
    }
    TalkbackResampler resampler(16000, 1.0f);
    const auto mixed = resampler.convert(floatBuffer(same, 48000, 2));
    ASSERT_TRUE(mixed.ok());
    // The filter holds back a few samples; the rest comes out now.
    EXPECT_GT(mixed.value().size(), 1500u);
    EXPECT_LE(mixed.value().size(), 1600u);
    // Half of full scale as a sine: RMS 0.5 / √2 of 32768.
    const size_t settled = 100;
    EXPECT_NEAR(rms(mixed.value().data() + settled, mixed.value().size() - settled), 11585.0, 300.0);

    TalkbackResampler cancelling(16000, 1.0f);
    const auto silent = cancelling.convert(floatBuffer(opposite, 48000, 2));
    ASSERT_TRUE(silent.ok());
    EXPECT_LT(rms(silent.value().data(), silent.value().size()), 2.0);
}

TEST(TalkbackResamplerTests, consecutiveBuffersJoinWithoutASeam)
{
    const std::vector<qint16> tone = toInt16(sine(44100, 1000.0, 0.3, 44100));
    TalkbackResampler whole(48000, 1.0f);
    const std::vector<qint16> expected = whole.convert(int16Buffer(tone, 44100)).value();

    TalkbackResampler pieces(48000, 1.0f);
    std::vector<qint16> joined;
    for (size_t start = 0; start < tone.size(); start += 441) {
        const std::vector<qint16> piece(tone.begin() + qsizetype(start),
                                        tone.begin() + qsizetype(std::min(start + 441, tone.size())));
        const auto converted = pieces.convert(int16Buffer(piece, 44100));
        ASSERT_TRUE(converted.ok());
        joined.insert(joined.end(), converted.value().begin(), converted.value().end());
    }
    EXPECT_EQ(pieces.convertersMade(), 1);
    const size_t common = std::min(expected.size(), joined.size());
    ASSERT_GT(common, 47000u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + qsizetype(common), joined.begin()));
}

TEST(TalkbackResamplerTests, aNewInputFormatReplacesTheConverter)
{
    TalkbackResampler resampler(16000, 1.0f);
    const std::vector<qint16> tone = toInt16(sine(16000, 300.0, 0.2, 160));
    ASSERT_TRUE(resampler.convert(int16Buffer(tone, 16000)).ok());
    ASSERT_TRUE(resampler.convert(int16Buffer(tone, 16000)).ok());
    EXPECT_EQ(resampler.convertersMade(), 1);
    ASSERT_TRUE(resampler.convert(int16Buffer(tone, 8000)).ok());
    EXPECT_EQ(resampler.convertersMade(), 2);
    EXPECT_EQ(resampler.inputFormat(), format(8000, 1, QAudioFormat::Int16));
}

TEST(TalkbackResamplerTests, gainRoundsHalvesAwayFromZeroAndClamps)
{
    const struct {
        float gain;
        std::vector<qint16> input;
        std::vector<qint16> output;
    } cases[] = {
        {0.5f, {3, -3, 1000, 0}, {2, -2, 500, 0}},
        {2.0f, {1000, -20000, 20000}, {2000, -32768, 32767}},
        {-1.0f, {1000, -1000}, {0, 0}},
    };
    for (const auto& c : cases) {
        // Same rate, 16-bit mono: converted unchanged, then the gain.
        TalkbackResampler resampler(8000, c.gain);
        const auto converted = resampler.convert(int16Buffer(c.input, 8000));
        ASSERT_TRUE(converted.ok());
        EXPECT_EQ(converted.value(), c.output) << "gain " << c.gain;
    }
}

TEST(TalkbackResamplerTests, unconvertibleFormatIsAnAudioFileError)
{
    TalkbackResampler resampler(48000, 1.0f);
    const std::vector<qint16> frames(65 * 10, 0);
    const auto result = resampler.convert(int16Buffer(frames, 48000, 65));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), TalkbackError::audioFile("Format 48000.0 Hz, 65 Kanäle"));
    EXPECT_TRUE(resampler.convert(QAudioBuffer()).ok());
}

TEST(TalkbackResamplerTests, silenceLength)
{
    EXPECT_EQ(TalkbackResampler(22050, 1.0f).silence(0.3), std::vector<qint16>(6615, 0));
    EXPECT_EQ(TalkbackResampler(48000, 1.0f).silence(0.3).size(), 14400u);
    EXPECT_TRUE(TalkbackResampler(48000, 1.0f).silence(0).empty());
}

// A square wave of constant magnitude: every block has exactly its RMS.
static std::vector<qint16> square(qint16 magnitude, size_t count)
{
    std::vector<qint16> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = i % 2 ? magnitude : qint16(-magnitude);
    return samples;
}

TEST(AutomaticGainControlTests, fixedGainLimitsPeaksAndRampsBackUp)
{
    AutomaticGainControl control(48000, 1.5f, false);
    EXPECT_EQ(control.blockLength(), 480);
    EXPECT_EQ(control.process(std::vector<qint16>(480, 1000)), std::vector<qint16>(480, 1500));
    // 20000 × 1.5 would pass the ceiling: the block's gain falls at once.
    EXPECT_EQ(control.process(std::vector<qint16>(480, 20000)), std::vector<qint16>(480, 29204));
    EXPECT_NEAR(control.applied(), 29203.62f / 20000.0f, 1e-6);
    const std::vector<qint16> rising = control.process(std::vector<qint16>(480, 1000));
    EXPECT_EQ(rising.front(), 1460);
    EXPECT_EQ(rising.back(), 1500);
    EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
    EXPECT_EQ(control.gainDB(), 0.0f);
}

TEST(AutomaticGainControlTests, adaptiveGainRisesSlowlyAndFallsAtOnce)
{
    AutomaticGainControl control(48000, 1.0f, true);
    // −30 dBFS: the wanted gain is +10 dB, reached at 0.12 dB per block.
    const std::vector<qint16> quiet = square(1036, 480);
    control.process(quiet);
    EXPECT_NEAR(control.gainDB(), 0.12f, 1e-5);
    for (int block = 1; block < 83; ++block)
        control.process(quiet);
    EXPECT_NEAR(control.gainDB(), 9.96f, 1e-3);
    control.process(quiet);
    EXPECT_NEAR(control.gainDB(), 10.0f, 0.01);
    const std::vector<qint16> levelled = control.process(quiet);
    EXPECT_NEAR(std::abs(levelled.back()), 3277, 5); // −20 dBFS

    // −6 dBFS wants −14 dB: clamped to −12, in that very block.
    control.process(square(16422, 480));
    EXPECT_FLOAT_EQ(control.gainDB(), -12.0f);
}

TEST(AutomaticGainControlTests, silenceAndTheGateLeaveTheGainAlone)
{
    AutomaticGainControl control(16000, 1.0f, true);
    EXPECT_EQ(control.blockLength(), 160);
    EXPECT_EQ(control.process(std::vector<qint16>(500, 0)), std::vector<qint16>(500, 0));
    control.process(square(100, 160)); // −50.3 dBFS
    EXPECT_EQ(control.gainDB(), 0.0f);
    EXPECT_TRUE(control.process({}).empty());
    // Blocks of 1 sample below 100 Hz, and the last block may be short.
    EXPECT_EQ(AutomaticGainControl(50, 1.0f, false).blockLength(), 1);
    EXPECT_EQ(AutomaticGainControl(22050, 1.0f, true).process(std::vector<qint16>(230, 0)).size(), 230u);
}

TEST(AutomaticGainControlTests, unusableGainsAreSanitised)
{
    const struct {
        float gain;
        qint16 out;
    } cases[] = {
        {std::numeric_limits<float>::infinity(), 1000},
        {std::numeric_limits<float>::quiet_NaN(), 1000},
        {-2.0f, 0},
    };
    for (const auto& c : cases) {
        AutomaticGainControl control(8000, c.gain, false);
        EXPECT_EQ(control.process(std::vector<qint16>(80, 1000)), std::vector<qint16>(80, c.out)) << c.gain;
    }
}
