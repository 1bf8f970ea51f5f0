#pragma once

#include "Services/Sound/PiperError.h"
#include "Services/Sound/PiperVoiceFiles.h"

#include <optional>

// The files of a voice on disk, or why they could not be had: a speech
// error, or cancelled (which is no error to show).
struct VoiceFilesResult {
    std::optional<PiperVoiceFiles> files;
    std::optional<PiperError> error;
    bool cancelled = false;

    static VoiceFilesResult success(PiperVoiceFiles files) { return {std::move(files), std::nullopt, false}; }
    static VoiceFilesResult failure(PiperError error) { return {std::nullopt, std::move(error), false}; }
    static VoiceFilesResult cancellation() { return {std::nullopt, std::nullopt, true}; }

    bool ok() const { return files.has_value(); }
    bool operator==(const VoiceFilesResult&) const = default;
};
