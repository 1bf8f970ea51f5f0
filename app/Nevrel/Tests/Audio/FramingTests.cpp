#include "Media/Audio/Adts.h"
#include "Media/Audio/RealtimePacer.h"
#include "Media/Audio/RtpPacketizer.h"

#include <gtest/gtest.h>

static QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST(AdtsTests, headerBytes)
{
    const struct {
        qint64 payload;
        int rate;
        int channels;
        const char* header; // nullptr: no header
    } cases[] = {
        {0, 22050, 1, "FFF15C4000FFFC"}, {371, 48000, 1, "FFF14C402F5FFC"}, {8184, 16000, 1, "FFF16043FFFFFC"},
        {8185, 16000, 1, nullptr},       {200, 44100, 2, "FFF1508019FFFC"}, {200, 44100, 0, nullptr},
        {200, 44100, 8, nullptr},        {200, 44000, 1, nullptr},          {-1, 44100, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.payload << " bytes, " << c.rate << " Hz, " << c.channels);
        const std::optional<QByteArray> header = Adts::header(c.payload, c.rate, c.channels);
        if (c.header)
            EXPECT_EQ(header, hex(c.header));
        else
            EXPECT_EQ(header, std::nullopt);
    }
}

TEST(AdtsTests, everyPermittedAacRateHasAnIndexAndFramesCarryThePayload)
{
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        EXPECT_TRUE(Adts::frequencyIndex(rate).has_value()) << rate;
    EXPECT_EQ(Adts::frequencyIndex(96000), 0);
    EXPECT_EQ(Adts::frequencyIndex(7350), 12);

    const QByteArray payload("\x01\x02\x03", 3);
    EXPECT_EQ(Adts::frame(payload, 22050, 1), hex("FFF15C4001 5FFC").append(payload));
    EXPECT_EQ(Adts::frame(QByteArray(8185, 'x'), 16000, 1), std::nullopt);
}

TEST(RtpPacketizerTests, headerAndCounters)
{
    RtpPacketizer packetizer(97, 0x1234, 0x89ABCDEF, 0x01020304);
    const QByteArray first = packetizer.packet(QByteArray("ab"), 960);
    EXPECT_EQ(first, hex("80E1123489ABCDEF01020304").append("ab"));
    const QByteArray second = packetizer.packet(QByteArray(), 960);
    EXPECT_EQ(second, hex("80E1123589ABD1AF01020304"));
    EXPECT_EQ(packetizer.timestamp(), 0x89ABCDEFu + 1920u);
}

TEST(RtpPacketizerTests, countersWrapAndPayloadTypeKeepsSevenBits)
{
    RtpPacketizer packetizer(0xFF, 0xFFFF, 0xFFFFFFF0, 7);
    EXPECT_EQ(packetizer.payloadType(), 0x7F);
    const QByteArray first = packetizer.packet(QByteArray(), 0x20);
    EXPECT_EQ(quint8(first[1]), 0xFF); // marker bit set, payload type 127
    const QByteArray second = packetizer.packet(QByteArray(), 0);
    EXPECT_EQ(second.mid(2, 6), hex("000000000010"));
}

TEST(RtpPacketizerTests, timestampIncrementIsOnTheOpusClock)
{
    EXPECT_EQ(RtpPacketizer::timestampIncrement(960, 48000), 960u);
    EXPECT_EQ(RtpPacketizer::timestampIncrement(320, 16000), 960u);
    EXPECT_EQ(RtpPacketizer::timestampIncrement(160, 8000), 960u);
    EXPECT_EQ(RtpPacketizer::timestampIncrement(3, 0), 144000u);
    EXPECT_EQ(RtpPacketizer::timestampIncrement(3, -7), 144000u);
}

TEST(RealtimePacerTests, spreadsFastAudioAndRestartsAfterAStall)
{
    RealtimePacer pacer(48000, 0.25);
    EXPECT_DOUBLE_EQ(pacer.sendTime(960, 100.0), 100.0);
    EXPECT_NEAR(pacer.sendTime(960, 100.001), 100.02, 1e-9);
    EXPECT_DOUBLE_EQ(pacer.sendTime(960, 101.0), 101.0);
    ASSERT_TRUE(pacer.anchor().has_value());
    EXPECT_NEAR(*pacer.anchor(), 100.96, 1e-9);
    EXPECT_NEAR(pacer.sendTime(960, 101.0), 101.02, 1e-9);
    EXPECT_EQ(pacer.scheduledSamples(), 3840);
}

TEST(RealtimePacerTests, lateAudioGoesOutAtOnceAndOnlyALongStallMovesTheSchedule)
{
    RealtimePacer pacer(48000, 0.25);
    EXPECT_DOUBLE_EQ(pacer.sendTime(960, 10.0), 10.0);
    // Due at 10.02 and 10.04, but the audio came later: sent at once, the
    // schedule stays (less than 0.25 s behind).
    EXPECT_DOUBLE_EQ(pacer.sendTime(960, 10.12), 10.12);
    EXPECT_DOUBLE_EQ(pacer.sendTime(960, 10.12), 10.12);
    EXPECT_DOUBLE_EQ(pacer.sendTime(960, 10.30), 10.30);
    EXPECT_NEAR(*pacer.anchor(), 10.0, 1e-9);
    // Due at 10.08, now more than 0.25 s behind: the schedule restarts.
    EXPECT_DOUBLE_EQ(pacer.sendTime(960, 10.40), 10.40);
    EXPECT_NEAR(*pacer.anchor(), 10.32, 1e-9);
    EXPECT_NEAR(pacer.sendTime(960, 10.40), 10.42, 1e-9);
}

TEST(RealtimePacerTests, ratesOfZeroOrBelowCountOneSamplePerSecond)
{
    for (int rate : {0, -48000}) {
        RealtimePacer pacer(rate, 0.25);
        EXPECT_DOUBLE_EQ(pacer.sampleRate(), 1.0);
        EXPECT_DOUBLE_EQ(pacer.sendTime(2, 5.0), 5.0);
        EXPECT_DOUBLE_EQ(pacer.sendTime(1, 5.0), 7.0);
    }
}
