#pragma once

#include <QAudioBuffer>

// Copies a PCM buffer's samples into memory of its own, so the caller may
// reuse its buffer (the microphone's audio thread does) as soon as the copy
// returns. Only whole frames are copied; a buffer without frames gives an
// empty buffer.
class PcmBufferCopy {
public:
    static QAudioBuffer deepCopy(const QAudioBuffer& source);

    PcmBufferCopy() = delete;
};
