#include "Media/Audio/Adts.h"

#include <array>
#include <utility>

std::optional<int> Adts::frequencyIndex(int sampleRate)
{
    static constexpr std::array<int, 13> rates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};
    for (size_t index = 0; index < rates.size(); ++index) {
        if (rates[index] == sampleRate)
            return int(index);
    }
    return std::nullopt;
}

std::optional<QByteArray> Adts::header(qint64 payloadLength, int sampleRate, int channels)
{
    const std::optional<int> index = frequencyIndex(sampleRate);
    if (!index || channels < 1 || channels > 7 || payloadLength < 0 || payloadLength + headerLength > maxFrameLength)
        return std::nullopt;
    const int length = int(payloadLength) + headerLength;
    QByteArray bytes(headerLength, Qt::Uninitialized);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xF1);
    bytes[2] = char(0x40 | (*index << 2) | (channels >> 2));
    bytes[3] = char(((channels & 3) << 6) | (length >> 11));
    bytes[4] = char((length >> 3) & 0xFF);
    bytes[5] = char(((length & 7) << 5) | 0x1F);
    bytes[6] = char(0xFC);
    return bytes;
}

std::optional<QByteArray> Adts::frame(const QByteArray& payload, int sampleRate, int channels)
{
    std::optional<QByteArray> bytes = header(payload.size(), sampleRate, channels);
    if (bytes)
        bytes->append(payload);
    return bytes;
}
