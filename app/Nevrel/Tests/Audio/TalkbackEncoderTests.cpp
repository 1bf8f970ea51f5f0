/*
 * Checks the talkback encoder from the outside: which codec and rate pairs it accepts, how it cuts
 * a stream of samples into packets, and how it reports a codec failure. Samples go in through
 * encode in pieces of arbitrary length, and what does not fill a packet waits in the encoder for
 * the next call, so the tests count both the packets returned and the samples left over. A
 * subclass with a scripted encodePacket replaces the codec where a failure has to come at a known
 * packet.
 */
#include "AudioTestKit.h"

#include "Media/Audio/TalkbackEncoder.h"

#include <gtest/gtest.h>

using namespace AudioTestKit;

TEST(TalkbackEncoderTests, refusesWhatTheCameraCannotGet)
{
    const auto vorbis = TalkbackEncoder::make(TalkbackCodec::vorbis, 48000);
    ASSERT_FALSE(vorbis.ok());
    EXPECT_EQ(vorbis.error(), TalkbackError::unsupportedCodec("vorbis"));
    const auto opus = TalkbackEncoder::make(TalkbackCodec::opus, 44100);
    ASSERT_FALSE(opus.ok());
    EXPECT_EQ(opus.error(), TalkbackError::unsupportedSampleRate(44100));
}

TEST(TalkbackEncoderTests, packetsCoverTheCodecsFrameSize)
{
    // The Opus sizes are 20 ms of samples, for example 48000 * 0.02 = 960, so they follow the
    // rate. AAC keeps 1024 samples at each of its rates.
    const struct {
        TalkbackCodec codec;
        int rate;
        int frames;
    } cases[] = {
        {TalkbackCodec::opus, 48000, 960}, {TalkbackCodec::opus, 24000, 480}, {TalkbackCodec::opus, 16000, 320},
        {TalkbackCodec::opus, 12000, 240}, {TalkbackCodec::opus, 8000, 160},  {TalkbackCodec::aac, 22050, 1024},
        {TalkbackCodec::aac, 8000, 1024},  {TalkbackCodec::aac, 48000, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << TalkbackCodecs::rawValue(c.codec).toStdString() << ' ' << c.rate);
        auto made = TalkbackEncoder::make(c.codec, c.rate);
        ASSERT_TRUE(made.ok()) << made.error().errorDescription().toStdString();
        TalkbackEncoder& encoder = *made.value();
        EXPECT_EQ(encoder.framesPerPacket(), c.frames);

        // One second in uneven pieces.
        const std::vector<qint16> tone = toInt16(sine(c.rate, 440.0, 0.3, c.rate));
        std::vector<EncodedPacket> packets;
        // None of the packet sizes is a multiple of 333, so packets have to be put together across
        // calls. With 960 samples a packet, the first two calls leave 666 waiting and the third
        // reaches 999, which gives one packet and 39 samples over.
        for (size_t start = 0; start < tone.size(); start += 333) {
            const size_t end = std::min(start + 333, tone.size());
            const auto encoded = encoder.encode(std::span(tone).subspan(start, end - start));
            ASSERT_TRUE(encoded.ok());
            packets.insert(packets.end(), encoded.value().begin(), encoded.value().end());
        }
        ASSERT_FALSE(packets.empty());
        for (const EncodedPacket& packet : packets) {
            EXPECT_EQ(packet.frames, c.frames);
            EXPECT_FALSE(packet.data.isEmpty());
            EXPECT_LE(packet.data.size(), 8184);
        }
        // Opus gives one packet per full frame at once; AAC holds up to two
        // frames back for its look-ahead.
        const qint64 full = c.rate / c.frames;
        // At 22050 Hz, 22050 / 1024 gives 21 full AAC frames, so 19 packets are enough.
        if (c.codec == TalkbackCodec::opus)
            EXPECT_EQ(qint64(packets.size()), full);
        else
            EXPECT_GE(qint64(packets.size()), full - 2);
        // Counts only samples not yet handed to the codec, 22050 - 21 * 1024 = 546 for AAC at
        // 22050 Hz. Frames the codec holds back for its look-ahead are not part of it.
        EXPECT_EQ(encoder.pendingSamples(), c.rate % c.frames);
    }
}

TEST(TalkbackEncoderTests, emptyInputIsNotAnErrorAndSilenceDrainsHeldAudio)
{
    auto encoder = std::move(TalkbackEncoder::make(TalkbackCodec::opus, 48000)).value();
    const auto none = encoder->encode({});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());

    const std::vector<qint16> part = toInt16(sine(48000, 440.0, 0.3, 500));
    // 500 samples are less than one 960-sample packet, so the call succeeds with an empty list and
    // keeps them.
    EXPECT_TRUE(encoder->encode(part).value().empty());
    EXPECT_EQ(encoder->pendingSamples(), 500);
    const auto drained = encoder->encode(std::vector<qint16>(14400, 0));
    ASSERT_TRUE(drained.ok());
    EXPECT_EQ(drained.value().size(), 15u); // (500 + 14400) / 960
}

TEST(TalkbackEncoderTests, pendingStoreStaysSmallOverALongStream)
{
    auto encoder = std::move(TalkbackEncoder::make(TalkbackCodec::aac, 16000)).value();
    const std::vector<qint16> tone = toInt16(sine(16000, 300.0, 0.2, 700));
    qint64 largest = 0;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(encoder->encode(tone).ok());
        largest = std::max(largest, encoder->pendingStorage());
    }
    // A call finds fewer than 1024 samples waiting and adds 700, so under 1724 are held at once;
    // the factor 2 leaves room for a buffer that grows by doubling. The 400 calls pass 280000
    // samples, so a store that kept consumed samples would break the bound.
    EXPECT_LT(largest, 2 * (700 + 1024));
}

namespace {

// A codec that fails with `status` at packet `failAt` (counted from 0) and
// completes one packet for every packet's worth of samples before it.
class FailingEncoder : public TalkbackEncoder {
public:
    // The base class is set to 160 samples a packet, which decides how often encodePacket is
    // called: 480 samples give three calls.
    FailingEncoder(int failAt, int status)
        : TalkbackEncoder(TalkbackCodec::opus, 8000, 160)
        , m_failAt(failAt)
        , m_status(status)
    {
    }

protected:
    int encodePacket(const qint16*, std::vector<EncodedPacket>& packets) override
    {
        // The counter moves on with the failing call too, so the failure comes once and a later
        // call would succeed again.
        if (m_calls++ == m_failAt)
            return m_status;
        packets.push_back(EncodedPacket{QByteArray("p"), 160});
        return 0;
    }

private:
    int m_failAt;
    int m_status;
    int m_calls = 0;
};

} // namespace

TEST(TalkbackEncoderTests, aCodecFailureIsAnErrorEvenBeforeAnyPacket)
{
    FailingEncoder first(0, -3);
    const auto failed = first.encode(std::vector<qint16>(160, 0));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), TalkbackError::encoder(-3));

    // A failure after packets loses that call's packets.
    FailingEncoder later(2, -22);
    // 480 samples are three packets; packets 0 and 1 succeed and packet 2 returns -22, which turns
    // the whole result into an error.
    const auto lost = later.encode(std::vector<qint16>(480, 0));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().errorDescription(), QStringLiteral("Der Ton konnte nicht kodiert werden (Fehler -22)."));

    // Too few samples for a packet: nothing asked of the codec, no error.
    FailingEncoder waiting(0, -3);
    const auto none = waiting.encode(std::vector<qint16>(159, 0));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());
}
