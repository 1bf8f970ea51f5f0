/*
 * Reads 16-bit PCM WAVE data from memory. Parsing walks the chunk list and yields the format
 * together with the place of the samples; the duration and the mono mix are derived from that
 * result, and the speech test chains parsing, mixing and the loudness gate. The samples are not
 * copied into the result, so the mixing step needs the same bytes again.
 */
#include "Media/Audio/WavInfo.h"

#include "Media/Audio/Loudness.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr qint64 headerSize = 8;
constexpr qint64 formatBodySize = 16;

// Compares four bytes without a bounds check; the caller must make sure they exist.
bool hasTag(QByteArrayView bytes, qint64 offset, const char* tag)
{
    return std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

quint16 u16(QByteArrayView bytes, qint64 offset)
{
    return qFromLittleEndian<quint16>(bytes.data() + offset);
}

quint32 u32(QByteArrayView bytes, qint64 offset)
{
    return qFromLittleEndian<quint32>(bytes.data() + offset);
}

} // namespace

std::optional<WavInfo> WavInfo::parse(QByteArrayView bytes)
{
    const qint64 n = bytes.size();
    // Twenty bytes are the RIFF header of 12 plus one chunk header of 8.
    if (n < 12 || !hasTag(bytes, 0, "RIFF") || !hasTag(bytes, 8, "WAVE") || n < 20) {
        return std::nullopt;
    }
    bool formatSeen = false;
    qint64 channels = 0;
    qint64 sampleRate = 0;
    qint64 bitsPerSample = 0;
    qint64 header = 12;
    for (;;) {
        const qint64 body = header + headerSize;
        if (body > n) {
            return std::nullopt;
        }
        // Held in 64 bits, so adding even the largest 32-bit size to an offset can't overflow.
        const qint64 size = u32(bytes, header + 4);
        if (hasTag(bytes, header, "fmt ")) {
            // Both the stated size and the bytes really present must cover the 16 bytes read
            // below.
            if (size < formatBodySize || n - body < formatBodySize || u16(bytes, body) != 1) {
                return std::nullopt;
            }
            channels = u16(bytes, body + 2);
            sampleRate = u32(bytes, body + 4);
            bitsPerSample = u16(bytes, body + 14);
            formatSeen = true;
        } else if (hasTag(bytes, header, "data")) {
            if (!formatSeen || channels == 0 || sampleRate < 1 || bitsPerSample != 16) {
                return std::nullopt;
            }
            // A stated size beyond the end of the file is cut to what is there: 1000 stated with
            // 600 left gives 600.
            return WavInfo{channels, sampleRate, 16, body, std::min(size, n - body)};
        }
        // Odd-sized chunks are followed by a pad byte. A 5-byte chunk at offset 12 has its body at
        // 20, so the next header is at 26.
        header = body + size + (size % 2);
    }
}

double WavInfo::duration() const
{
    const qint64 bitsPerFrame = channels * bitsPerSample;
    // Below 8 bits the division by whole bytes per frame would be a division by zero.
    if (bitsPerFrame < 8 || sampleRate <= 0) {
        return 0;
    }
    const qint64 frames = dataLength / (bitsPerFrame / 8);
    return static_cast<double>(frames) / static_cast<double>(sampleRate);
}

std::vector<float> WavInfo::monoSamples(QByteArrayView bytes, const WavInfo& info)
{
    if (info.channels < 1 || info.dataOffset < 0 || info.dataOffset + info.dataLength > bytes.size()) {
        return {};
    }
    const qint64 frameSize = info.channels * 2;
    const qint64 frames = info.dataLength / frameSize;
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(frames));
    // Maps -32768 to -1 and 32767 to just under 1.
    const float scale = 1.0f / 32768.0f;
    const float channelCount = static_cast<float>(info.channels);
    for (qint64 i = 0; i < frames; ++i) {
        const qint64 frame = info.dataOffset + i * frameSize;
        float sum = 0;
        for (qint64 channel = 0; channel < info.channels; ++channel) {
            sum += static_cast<float>(qFromLittleEndian<qint16>(bytes.data() + frame + channel * 2)) * scale;
        }
        samples.push_back(sum / channelCount);
    }
    return samples;
}

bool WavInfo::hasSpeech(QByteArrayView bytes)
{
    const auto info = parse(bytes);
    if (!info) {
        return false;
    }
    // Only the presence of a gated level matters, not its value.
    return Loudness::gatedRMSdB(monoSamples(bytes, *info), static_cast<double>(info->sampleRate)).has_value();
}
