#pragma once

#include "Media/Audio/AudioResult.h"
#include "Models/PcmBuffer.h"

#include <QString>

#include <vector>

// Reading an announcement's sound file whole into one buffer, its mono mix
// and its loudness gain. No state; any thread.
class AnnouncementAudio {
public:
    // The whole file as 32-bit float planes at its own rate and channel
    // count; "leer" when it holds no audio frame.
    static AudioResult<PcmBuffer> load(const QString& path);
    // Length in seconds.
    static AudioResult<double> duration(const QString& path);
    // The same buffer when already standard, else converted to 32-bit float
    // planes.
    static AudioResult<PcmBuffer> standardized(const PcmBuffer& buffer);
    // Per frame the mean of the channels.
    static AudioResult<std::vector<float>> monoSamples(const PcmBuffer& buffer);
    static AudioResult<float> loudnessGain(const PcmBuffer& buffer);
    // As a WAVE file in the buffer's own sample format.
    static AudioStatus write(const PcmBuffer& buffer, const QString& path);
};
