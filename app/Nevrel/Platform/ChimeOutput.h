#pragma once

#include <QUrl>

// The sound output of short cues such as the popup's chime: plays a sound
// file, from its start again when it still sounds. A sound that cannot be
// played (no audio output) is left out silently.
class ChimeOutput {
public:
    virtual ~ChimeOutput() = default;

    virtual void play(const QUrl& source) = 0;
};
