/*
 * Builds WAV files byte by byte and checks what WavInfo reads from them. The builders stack up:
 * little-endian numbers form chunk bodies, chunks get their head and padding, and a RIFF head goes
 * around them, so a test can bend one part and keep the rest valid. Parsing yields format, offset
 * and length of the data, from which the mono samples and the duration follow; the speech check
 * takes the raw file bytes.
 */
#include "Media/Audio/WavInfo.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace {

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Without a declared size the true one is written, and an odd body gets a pad byte that the size
// does not count: 7 bytes are declared as 7 and take up 8. A declared size is written as it stands
// and nothing is padded, which allows chunks that claim more than they hold. The id needs four
// characters.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = std::nullopt)
{
    QByteArray out = QByteArray(id, 4) + le32(declared.value_or(static_cast<quint32>(body.size()))) + body;
    if (body.size() % 2 && !declared) {
        out.append('\0');
    }
    return out;
}

// Gives the 16 bytes of a plain format chunk. The two derived fields are bytes per second and
// bytes per frame: mono, 22050 Hz and 16 bits make 44100 and 2.
QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(channels * bits / 8) +
           le16(bits);
}

// The size field leaves out the first 8 bytes of the file but includes "WAVE", hence the 4.
QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(static_cast<quint32>(4 + chunks.size())) + "WAVE" + chunks;
}

// The cast keeps the two's complement bits, so -1 is stored as FF FF.
QByteArray samples(std::initializer_list<qint16> values)
{
    QByteArray out;
    for (const qint16 v : values) {
        out += le16(static_cast<quint16>(v));
    }
    return out;
}

QByteArray monoFile(quint32 rate, const QByteArray& data)
{
    return riff(chunk("fmt ", fmtBody(1, 1, rate, 16)) + chunk("data", data));
}

} // namespace

TEST(WavInfo, emptyDataChunk)
{
    const QByteArray file = monoFile(22050, {});
    // 12 bytes of RIFF head, 24 of format chunk and 8 of data chunk head; the data would therefore
    // start at 44, the offset expected below.
    ASSERT_EQ(file.size(), 44);
    const auto info = WavInfo::parse(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (WavInfo{1, 22050, 16, 44, 0}));
    EXPECT_TRUE(WavInfo::monoSamples(file, *info).empty());
    EXPECT_EQ(info->duration(), 0);
    EXPECT_FALSE(WavInfo::hasSpeech(file));
}

TEST(WavInfo, otherChunksAreSkippedWithTheirPadByte)
{
    const QByteArray list = chunk("LIST", QByteArray("INFOabc", 7)); // odd size, pad byte follows
    const QByteArray file = riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) + list + chunk("junk", "xy") +
                                 chunk("data", samples({1, 2, 3, 4})));
    const auto info = WavInfo::parse(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->sampleRate, 8000);
    EXPECT_EQ(info->dataLength, 8);
    // The samples are the last 8 bytes. If the pad byte after "LIST" were not skipped, the
    // following chunk heads would be read one byte off and the data missed.
    EXPECT_EQ(info->dataOffset, file.size() - 8);

    // A longer format chunk (with an extension) is read by its first 16 bytes.
    const QByteArray longFormat = riff(chunk("fmt ", fmtBody(1, 1, 16000, 16) + le16(0)) + chunk("data", samples({5})));
    EXPECT_EQ(WavInfo::parse(longFormat)->sampleRate, 16000);

    // A later format chunk replaces an earlier one.
    const QByteArray twoFormats =
        riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", {}));
    EXPECT_EQ(WavInfo::parse(twoFormats)->channels, 2);
}

TEST(WavInfo, refusedFiles)
{
    const QByteArray data = chunk("data", samples({1, 2}));
    // Apart from the truncated heads at the end, the cases are near-valid files with one thing
    // wrong. The extensible tag is refused even with plain 16-bit samples.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"data before fmt", riff(data + chunk("fmt ", fmtBody(1, 1, 8000, 16)))},
        {"float", riff(chunk("fmt ", fmtBody(3, 1, 8000, 32)) + data)},
        {"extensible", riff(chunk("fmt ", fmtBody(0xFFFE, 1, 8000, 16)) + data)},
        {"24 bit", riff(chunk("fmt ", fmtBody(1, 1, 8000, 24)) + data)},
        {"8 bit", riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + data)},
        {"fmt of 14 bytes", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16).left(14)) + data)},
        {"fmt cut by the end", riff(QByteArray("fmt ") + le32(16) + fmtBody(1, 1, 8000, 16).left(10))},
        {"no channels", riff(chunk("fmt ", fmtBody(1, 0, 8000, 16)) + data)},
        {"rate 0", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + data)},
        {"no data chunk", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("LIST", "abcd"))},
        {"chunk size past the end", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("LIST", "ab", 0xFFFFFFF0u))},
        {"not RIFF", "RIFX" + monoFile(8000, {}).mid(4)},
        {"not WAVE", monoFile(8000, {}).replace(8, 4, "AVI ")},
        {"header only", QByteArray("RIFF\0\0\0\0WAVE", 12)},
        {"short", QByteArray("RIFF")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(WavInfo::parse(c.bytes)) << c.what;
        // Bytes that cannot be parsed count as silence, so callers need no parse of their own
        // first.
        EXPECT_FALSE(WavInfo::hasSpeech(c.bytes)) << c.what;
    }
}

TEST(WavInfo, dataRunningPastTheEndIsReadAsFarAsTheFileGoes)
{
    const QByteArray file =
        riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", QByteArray(1000, '\1'), 100000));
    const auto info = WavInfo::parse(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dataLength, 1000);
    EXPECT_EQ(WavInfo::monoSamples(file, *info).size(), 500u);
    // A size near 4 GiB does not wrap the offsets.
    const QByteArray huge =
        riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", QByteArray(6, '\0'), 0xFFFFFFFFu));
    // Added in 32 bits, 0xFFFFFFFF would turn the data offset 44 into an end of 43, before the
    // start. The length is cut to the 6 bytes that are there.
    EXPECT_EQ(WavInfo::parse(huge)->dataLength, 6);
}

TEST(WavInfo, monoMixAndDuration)
{
    // 13 bytes at 4 per frame: three whole frames and one byte over. The first averages to 0, and
    // division by 32768 puts the lowest sample at exactly -1 and the highest just below 1.
    const QByteArray stereo = riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) +
                                   chunk("data", samples({16384, -16384, 32767, 32767, -32768, -32768}) + "\1"));
    const auto info = WavInfo::parse(stereo);
    ASSERT_TRUE(info);
    const auto mixed = WavInfo::monoSamples(stereo, *info);
    ASSERT_EQ(mixed.size(), 3u); // the partial frame is ignored
    EXPECT_EQ(mixed[0], 0.0f);
    EXPECT_FLOAT_EQ(mixed[1], 32767.0f / 32768.0f);
    EXPECT_EQ(mixed[2], -1.0f);

    EXPECT_EQ(WavInfo::parse(monoFile(22050, QByteArray(44100, '\0')))->duration(), 1.0);
    // The odd byte is no full sample and must not lengthen the duration.
    EXPECT_EQ(WavInfo::parse(monoFile(22050, QByteArray(44101, '\0')))->duration(), 1.0);
    EXPECT_EQ((WavInfo{2, 8000, 16, 44, 32000}).duration(), 1.0);
    // parse refuses zero channels, but a WavInfo can be filled by hand; its duration is then 0
    // instead of a division by zero.
    EXPECT_EQ((WavInfo{0, 8000, 16, 44, 32000}).duration(), 0.0);
}

TEST(WavInfo, speechIsSoundAboveTheGate)
{
    EXPECT_FALSE(WavInfo::hasSpeech(monoFile(16000, QByteArray(32000, '\0'))));
    QByteArray tone;
    // One second of 440 Hz with a peak of 8000 of 32768, about -12 dBFS.
    for (int i = 0; i < 16000; ++i) {
        tone +=
            le16(static_cast<quint16>(static_cast<qint16>(8000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0))));
    }
    EXPECT_TRUE(WavInfo::hasSpeech(monoFile(16000, tone)));
    // Very quiet hiss (about -66 dBFS) stays below the gate.
    QByteArray hiss;
    for (int i = 0; i < 16000; ++i) {
        hiss += le16(static_cast<quint16>(i % 2 ? 16 : -16));
    }
    EXPECT_FALSE(WavInfo::hasSpeech(monoFile(16000, hiss)));
}
