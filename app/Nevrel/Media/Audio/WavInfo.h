#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>
#include <vector>

// The format and sample data of a RIFF/WAVE file of 16-bit PCM held in
// memory, as the speech program writes it. Every other kind of file
// (compressed, 8-, 24- or 32-bit, floating point, extensible) is refused.
struct WavInfo {
    qint64 channels = 0;
    qint64 sampleRate = 0;
    qint64 bitsPerSample = 0;
    // Offset of the first sample from the start of the file.
    qint64 dataOffset = 0;
    // Sample bytes that lie inside the file.
    qint64 dataLength = 0;

    // Walks the chunks up to the first "data" chunk; nothing for anything
    // but 16-bit PCM with a format chunk before its data.
    static std::optional<WavInfo> parse(QByteArrayView bytes);
    // Whole frames divided by the sample rate; 0 when there are none.
    double duration() const;
    // One value per whole frame, the channels' mean, in -1 … <1.
    static std::vector<float> monoSamples(QByteArrayView bytes, const WavInfo& info);
    // Whether the file holds sound above the loudness gate.
    static bool hasSpeech(QByteArrayView bytes);

    bool operator==(const WavInfo&) const = default;
};
