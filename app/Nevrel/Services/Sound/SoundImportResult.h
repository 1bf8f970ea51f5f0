#pragma once

#include "Models/Announcement.h"
#include "Services/Sound/SoundFileError.h"

#include <optional>

// The announcement an import made, or why it failed.
struct SoundImportResult {
    std::optional<Announcement> announcement;
    std::optional<SoundFileError> error;

    static SoundImportResult success(Announcement entry) { return {std::move(entry), std::nullopt}; }
    static SoundImportResult failure(SoundFileError error) { return {std::nullopt, std::move(error)}; }
    bool ok() const { return announcement.has_value(); }
};
