#pragma once

#include <QByteArray>

#include <optional>

// The 7-byte ADTS header in front of one raw AAC-LC packet (MPEG-4, one raw
// data block, no CRC, buffer fullness 0x7FF for variable bit rate).
class Adts {
public:
    static constexpr int headerLength = 7;
    // Header plus payload: the largest value of the 13-bit length field.
    static constexpr int maxFrameLength = 8191;

    // Index of the rate in the MPEG-4 sampling-frequency table.
    static std::optional<int> frequencyIndex(int sampleRate);
    // Nothing when the rate has no index, channels are outside 1…7, the
    // length is negative or header plus payload exceed `maxFrameLength`.
    static std::optional<QByteArray> header(qint64 payloadLength, int sampleRate, int channels);
    // The header followed by the payload.
    static std::optional<QByteArray> frame(const QByteArray& payload, int sampleRate, int channels);

    Adts() = delete;
};
