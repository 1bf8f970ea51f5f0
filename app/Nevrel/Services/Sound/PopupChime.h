#pragma once

#include "Models/PcmBuffer.h"

#include <QString>

class ChimeOutput;

// The short chime of a newly opened popup, our own recording compiled into
// the program, played through the given output.
class PopupChime {
public:
    explicit PopupChime(ChimeOutput& output);

    // The recording's resource path.
    static QString source();
    // The recording's samples, as they are in the file (16-bit frames);
    // empty when it cannot be read.
    static PcmBuffer sound();

    void play();

private:
    ChimeOutput& m_output;
    const PcmBuffer m_sound;
};
