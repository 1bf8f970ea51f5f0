#pragma once

class PcmBuffer;

// The sound output of short cues such as the popup's chime. Every play
// sounds in full; one that comes while an earlier one still sounds plays
// over it. A sound that cannot be played (no audio output, a layout the
// output does not take) is left out silently.
class ChimeOutput {
public:
    virtual ~ChimeOutput() = default;

    virtual void play(const PcmBuffer& sound) = 0;
};
