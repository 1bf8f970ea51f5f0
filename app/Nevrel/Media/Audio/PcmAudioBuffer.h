#pragma once

#include "Models/PcmBuffer.h"

#include <QAudioBuffer>

// Turns a decoded buffer (one plane per channel, or interleaved) into the
// interleaved 32-bit float buffer the talkback streamer takes.
class PcmAudioBuffer {
public:
    // Empty for a buffer without frames or channels.
    static QAudioBuffer interleaved(const PcmBuffer& buffer);

    PcmAudioBuffer() = delete;
};
