#pragma once

#include "Media/Audio/AudioResult.h"
#include "Models/PcmBuffer.h"

#include <QString>

#include <functional>

// Decodes the first audio stream of a sound file of any format FFmpeg reads
// into 32-bit float planes, at the file's own sample rate and channel count
// (sample-format conversion only, no resampling).
class AudioFileDecoder {
public:
    // Called with each decoded piece: one float plane per channel.
    using Sink = std::function<void(const float* const* planes, int channels, int frames)>;

    // The file's format (standard layout); an error when it cannot be
    // opened or holds no audio stream.
    static AudioResult<PcmFormat> probe(const QString& path);
    // Decodes the whole stream into `sink`; returns the format.
    static AudioResult<PcmFormat> decode(const QString& path, const Sink& sink);

    // An error code in German words for the messages (the original goes
    // to the log).
    static QString errorText(int code);
};
