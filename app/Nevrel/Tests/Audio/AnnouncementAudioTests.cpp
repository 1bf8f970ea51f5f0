/*
 * Checks how announcement audio is converted, written, loaded and measured. Two helpers build
 * known signals, which go through standardized and monoSamples in memory or through write, load
 * and duration on files in a temporary folder. Since the signals are known, lengths, samples and
 * gains can be worked out by hand. The last test covers the German wording of FFmpeg error codes.
 * One test runs the ffmpeg program to make a compressed file, so that program must be installed.
 */
#include "Media/Audio/AnnouncementAudio.h"
#include "Media/Audio/WavFileWriter.h"
#include "Media/Audio/WavInfo.h"

#include "Support/LogCapture.h"

#include "Media/FfmpegErrorText.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Fills plane 0 with alternating samples: frame i has its left value at index 2i and its right
// value at 2i + 1.
PcmBuffer int16Stereo(qint64 frames, qint16 left, qint16 right)
{
    PcmBuffer buffer({8000, 2, PcmFormat::SampleFormat::int16, true}, frames);
    auto* samples = reinterpret_cast<qint16*>(buffer.plane(0).data());
    for (qint64 i = 0; i < frames; ++i) {
        samples[2 * i] = left;
        samples[2 * i + 1] = right;
    }
    return buffer;
}

// Writes the same 440 Hz sine into every channel, each of which has its own plane. Its RMS level
// is peak / √2, about 3.01 dB below the peak, and the gain checks build on that.
PcmBuffer floatSine(double rate, int channels, qint64 frames, float peak)
{
    PcmBuffer buffer(PcmFormat::standard(rate, channels), frames);
    for (int c = 0; c < channels; ++c) {
        float* samples = buffer.floatChannel(c);
        for (qint64 i = 0; i < frames; ++i) {
            samples[i] =
                peak * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
        }
    }
    return buffer;
}

} // namespace

TEST(AnnouncementAudio, standardBufferPassesUnchanged)
{
    const PcmBuffer mono = floatSine(48000, 1, 100, 0.5f);
    const auto result = AnnouncementAudio::standardized(mono);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->plane(0).constData(), mono.plane(0).constData()); // the same samples, not a copy
}

TEST(AnnouncementAudio, interleavedIntegersBecomeFloatPlanes)
{
    // Integers are divided by 32768, so 16384 becomes 0.5 and -32768 becomes -1.0. Both are exact
    // in float, which allows a comparison without tolerance. Reading frame 49 shows that the split
    // into planes reaches the last frame.
    const auto result = AnnouncementAudio::standardized(int16Stereo(50, 16384, -32768));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->format(), PcmFormat::standard(8000, 2));
    EXPECT_EQ(result->frameLength(), 50);
    EXPECT_EQ(result->floatChannel(0)[49], 0.5f);
    EXPECT_EQ(result->floatChannel(1)[0], -1.0f);

    // Zero frames are a valid buffer here; it is load that refuses an empty recording.
    const auto empty = AnnouncementAudio::standardized(int16Stereo(0, 0, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->frameLength(), 0);

    // Without channels there is nothing to convert, so this has to end in an error and not in an
    // empty result.
    const auto noChannels =
        AnnouncementAudio::standardized(PcmBuffer({8000, 0, PcmFormat::SampleFormat::int16, true}, 4));
    ASSERT_FALSE(noChannels);
    EXPECT_EQ(noChannels.error().errorDescription(),
              QStringLiteral("Die Ansage konnte nicht gelesen werden (Format)."));
}

TEST(AnnouncementAudio, monoMix)
{
    PcmBuffer stereo(PcmFormat::standard(8000, 2), 10);
    // Only the left channel is filled. The right one still holds the zeros of a new buffer, so the
    // mean is (1 + 0) / 2 = 0.5.
    std::fill_n(stereo.floatChannel(0), 10, 1.0f);
    const auto mixed = AnnouncementAudio::monoSamples(stereo);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, std::vector<float>(10, 0.5f));

    // Integer input is converted before mixing: 0.5 and -0.5 cancel out to 0.
    const auto fromIntegers = AnnouncementAudio::monoSamples(int16Stereo(3, 16384, -16384));
    ASSERT_TRUE(fromIntegers);
    EXPECT_EQ(*fromIntegers, std::vector<float>(3, 0.0f));
    EXPECT_TRUE(AnnouncementAudio::monoSamples(PcmBuffer(PcmFormat::standard(8000, 1), 0))->empty());
}

TEST(AnnouncementAudio, writtenFileLoadsBackWithItsGain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sine.wav");
    // 22050 frames at 22050 Hz last exactly one second, the duration expected below.
    const PcmBuffer written = floatSine(22050, 2, 22050, 0.5f);
    ASSERT_TRUE(AnnouncementAudio::write(written, path));

    const auto loaded = AnnouncementAudio::load(path);
    ASSERT_TRUE(loaded) << loaded.error().errorDescription().toStdString();
    EXPECT_EQ(loaded->format(), PcmFormat::standard(22050, 2));
    EXPECT_EQ(loaded->frameLength(), 22050);
    // A byte comparison, because float samples must come back from the file without any rounding.
    EXPECT_EQ(std::memcmp(loaded->floatChannel(1), written.floatChannel(1), 22050 * sizeof(float)), 0);
    EXPECT_EQ(*AnnouncementAudio::duration(path), 1.0);
    // The sine has an RMS level of 20·log10(0.5) - 3.01 = -9.03 dB. Raising or lowering it to -20
    // dB takes -10.97 dB.
    EXPECT_NEAR(20 * std::log10(*AnnouncementAudio::loudnessGain(*loaded)), -10.97, 0.02);

    // 16-bit integers are written as plain PCM, which the WAV reader takes.
    const QString pcmPath = dir.filePath("pcm.wav");
    ASSERT_TRUE(AnnouncementAudio::write(int16Stereo(8000, 1000, -1000), pcmPath));
    QFile pcm(pcmPath);
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    const auto info = WavInfo::parse(pcm.readAll());
    ASSERT_TRUE(info);
    // Two channels, 8000 Hz, 16 bits, samples starting at byte 44, and 8000 frames × 2 channels ×
    // 2 bytes = 32000 bytes of samples.
    EXPECT_EQ(*info, (WavInfo{2, 8000, 16, 44, 32000}));
    EXPECT_EQ(*AnnouncementAudio::duration(pcmPath), 1.0);
}

TEST(AnnouncementAudio, compressedFileIsDecoded)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("in.wav");
    const QString mp3 = dir.filePath("out.mp3");
    ASSERT_TRUE(AnnouncementAudio::write(floatSine(44100, 2, 44100 * 2, 0.3f), wav));
    QProcess ffmpeg;
    // -nostdin keeps ffmpeg from waiting for input, and "-v error" limits its output to what is
    // worth showing when the exit code is not 0.
    ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-i", wav, "-c:a", "libmp3lame", "-b:a", "128k", mp3});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

    const auto loaded = AnnouncementAudio::load(mp3);
    ASSERT_TRUE(loaded) << loaded.error().errorDescription().toStdString();
    EXPECT_EQ(loaded->format(), PcmFormat::standard(44100, 2));
    // MP3 works in whole blocks and may add some silence, so the length is only expected to be
    // within 0.1 seconds of 2.
    EXPECT_NEAR(static_cast<double>(loaded->frameLength()) / 44100, 2.0, 0.1);
    EXPECT_NEAR(*AnnouncementAudio::duration(mp3), 2.0, 0.1);
    // The same sum as for the WAV file with peak 0.3: the level is about -13.47 dB, so the gain is
    // about -6.53 dB. The wide tolerance allows for the lossy encoding.
    EXPECT_NEAR(20 * std::log10(*AnnouncementAudio::loudnessGain(*loaded)), -20 - (20 * std::log10(0.3) - 3.01), 1.0);
}

TEST(AnnouncementAudio, unreadableFiles)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.wav");
    // Writing zero frames succeeds and gives a WAV file without samples. Loading it is what fails,
    // so the error cannot come from a missing file.
    ASSERT_TRUE(AnnouncementAudio::write(PcmBuffer(PcmFormat::standard(8000, 1), 0), empty));
    const auto emptyResult = AnnouncementAudio::load(empty);
    ASSERT_FALSE(emptyResult);
    EXPECT_EQ(emptyResult.error().detail(), QStringLiteral("leer"));

    const QString text = dir.filePath("note.mp3");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Das ist keine Tondatei, nur ein wenig Text.\n");
    file.close();
    // The reasons in German words; FFmpeg's English original in the log.
    const struct {
        QString path;
        QString detail;
        QString logged;
    } cases[] = {
        {text, QStringLiteral("ungültige Angaben oder Daten"), QStringLiteral("Invalid argument")},
        {dir.filePath("missing.wav"), QStringLiteral("Datei nicht gefunden"), QStringLiteral("No such file")},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a line logged by the one before cannot satisfy the
        // check.
        LogCapture log;
        const auto result = AnnouncementAudio::load(c.path);
        ASSERT_FALSE(result) << c.path.toStdString();
        EXPECT_EQ(result.error().detail(), c.detail);
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join(u'\n').toStdString();
        // duration gives no value for the same files, so a caller must test the result before
        // using it.
        EXPECT_FALSE(AnnouncementAudio::duration(c.path));
    }

    // Writing into a folder that does not exist fails with the system's reason.
    const auto written = AnnouncementAudio::write(floatSine(8000, 1, 8, 0.1f), dir.filePath("no/such/dir.wav"));
    ASSERT_FALSE(written);
    // Only the beginning is compared, as the text in the brackets depends on the system.
    EXPECT_TRUE(
        written.error().errorDescription().startsWith(QStringLiteral("Die Ansage konnte nicht gelesen werden (")));
}

TEST(FfmpegErrorText, commonCodesInGermanOthersByNumber)
{
    // AVERROR turns a system error number into FFmpeg's negative form, while the other names are
    // FFmpeg's own codes. A code without a German text keeps its number, so it can still be looked
    // up.
    const struct {
        int code;
        QString german;
    } cases[] = {
        {AVERROR_INVALIDDATA, QStringLiteral("ungültige oder beschädigte Daten")},
        {AVERROR(ENOENT), QStringLiteral("Datei nicht gefunden")},
        {AVERROR(EACCES), QStringLiteral("kein Zugriff auf die Datei")},
        {AVERROR_DECODER_NOT_FOUND, QStringLiteral("kein passender Decoder")},
        {AVERROR_STREAM_NOT_FOUND, QStringLiteral("keine Tonspur gefunden")},
        {AVERROR(ENOMEM), QStringLiteral("zu wenig Arbeitsspeicher")},
        {-123456, QStringLiteral("FFmpeg-Fehler -123456")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FfmpegErrorText::german(c.code), c.german) << c.code;
    }
}
