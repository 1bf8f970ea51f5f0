#pragma once

#include "Models/PcmBuffer.h"
#include "Services/Sound/PiperError.h"
#include "Services/Sound/SoundFileError.h"

#include <optional>

// How a speech operation of the sound library ended: done (with the
// spoken buffer for a preview), a speech error, a file error, or cancelled.
struct SpeechApplyResult {
    std::optional<PiperError> speechError;
    std::optional<SoundFileError> fileError;
    bool cancelled = false;
    // The spoken audio of a preview.
    std::optional<PcmBuffer> buffer;

    bool ok() const { return !speechError && !fileError && !cancelled; }
    // The text to show, empty when there is none.
    QString errorDescription() const
    {
        return speechError ? speechError->errorDescription() : fileError ? fileError->errorDescription() : QString();
    }
};
