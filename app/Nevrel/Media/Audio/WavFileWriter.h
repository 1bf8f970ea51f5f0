#pragma once

#include "Media/Audio/AudioResult.h"
#include "Models/PcmBuffer.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Writes a PCM buffer as a RIFF/WAVE file: 16-bit integers as plain PCM,
// 32-bit floats as IEEE float, frames interleaved as the format requires.
class WavFileWriter {
public:
    // The whole file; nothing when the buffer does not fit a WAVE file (more
    // than 4 GiB of samples, no channels, a rate that is no whole number).
    static std::optional<QByteArray> encode(const PcmBuffer& buffer);
    // Writes the file in one replacing step.
    static AudioStatus write(const PcmBuffer& buffer, const QString& path);
};
