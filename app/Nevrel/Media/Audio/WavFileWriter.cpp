/*
 * Serialises PCM samples into a WAVE image in memory and saves it to disk. The encoder computes
 * all sizes first, because the header states them ahead of the samples, then appends the header
 * fields in little-endian order and the interleaved samples. Saving starts only once the whole
 * image exists, so an unsuitable format never touches the target path.
 */
#include "Media/Audio/WavFileWriter.h"

#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

std::optional<QByteArray> WavFileWriter::encode(const PcmBuffer& buffer)
{
    const PcmFormat& format = buffer.format();
    const int channels = format.channels;
    const int sampleBytes = format.bytesPerSample();
    // The negated comparison also rejects a NaN rate, which a plain "less than 1" would let
    // through.
    if (channels < 1 || channels > 0xFFFF || !(format.sampleRate >= 1) || format.sampleRate > 0xFFFFFFFFu ||
        std::trunc(format.sampleRate) != format.sampleRate) {
        return std::nullopt;
    }
    const qint64 dataSize = buffer.frameLength() * channels * sampleBytes;
    const bool isFloat = format.sampleFormat == PcmFormat::SampleFormat::float32;
    const qint64 formatSize = isFloat ? 18 : 16;
    // Counts everything after the first eight bytes: the WAVE tag, the format chunk, the data
    // chunk and a pad byte if needed. Three mono 16-bit frames are 6 data bytes, so this is 4 + 8
    // + 16 + 8 + 6 = 42 and the file has 50 bytes.
    const qint64 riffSize = 4 + 8 + formatSize + 8 + dataSize + (dataSize % 2);
    // The size fields are 32 bits wide. The data size is part of this sum, so the one test covers
    // both.
    if (riffSize > std::numeric_limits<quint32>::max()) {
        return std::nullopt;
    }

    QByteArray out;
    out.reserve(static_cast<qsizetype>(riffSize + 8));
    out.append("RIFF");
    put32(out, static_cast<quint32>(riffSize));
    out.append("WAVE");
    out.append("fmt ");
    put32(out, static_cast<quint32>(formatSize));
    put16(out, isFloat ? 3 : 1);
    put16(out, static_cast<quint16>(channels));
    const auto rate = static_cast<quint32>(format.sampleRate);
    put32(out, rate);
    put32(out, rate * static_cast<quint32>(channels * sampleBytes));
    put16(out, static_cast<quint16>(channels * sampleBytes));
    put16(out, static_cast<quint16>(sampleBytes * 8));
    // The length of an empty format extension; these two bytes make the chunk 18 bytes long
    // instead of 16.
    if (isFloat) {
        put16(out, 0);
    }
    out.append("data");
    put32(out, static_cast<quint32>(dataSize));

    if (format.interleaved) {
        out.append(buffer.plane(0).left(static_cast<qsizetype>(dataSize)));
    } else {
        const qsizetype start = out.size();
        out.resize(start + static_cast<qsizetype>(dataSize));
        char* target = out.data() + start;
        // Planar input keeps one plane per channel, so the loop takes one sample from each plane
        // before it moves on to the next frame.
        for (qint64 frame = 0; frame < buffer.frameLength(); ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                const char* source = buffer.plane(channel).constData() + frame * sampleBytes;
                std::copy(source, source + sampleBytes, target);
                target += sampleBytes;
            }
        }
    }
    // Chunks start at even offsets. The pad byte counts towards the RIFF size but not the data
    // chunk's own size.
    if (dataSize % 2) {
        out.append('\0');
    }
    return out;
}

AudioStatus WavFileWriter::write(const PcmBuffer& buffer, const QString& path)
{
    const auto bytes = encode(buffer);
    if (!bytes) {
        return AnnouncementAudioError(QStringLiteral("Format"));
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // open or write leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        return AnnouncementAudioError(file.errorString());
    }
    return {};
}
