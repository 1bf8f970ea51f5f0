#pragma once

#include "Models/PiperVoice.h"

#include <QString>

// The two files of a downloaded voice handed to the speech program.
struct PiperVoiceFiles {
    QString model;
    QString config;

    // The catalog files' names directly inside the voice's folder.
    static PiperVoiceFiles of(const PiperVoice& voice, const QString& folder);

    bool operator==(const PiperVoiceFiles&) const = default;
};
