#pragma once

#include "Services/Sound/PiperError.h"

#include <QString>

#include <optional>

// A rendered speech file (the caller's to move, read or delete), or why
// there is none: a speech error, or cancelled.
struct SpeechRenderResult {
    std::optional<QString> file;
    std::optional<PiperError> error;
    bool cancelled = false;

    static SpeechRenderResult success(QString file) { return {std::move(file), std::nullopt, false}; }
    static SpeechRenderResult failure(PiperError error) { return {std::nullopt, std::move(error), false}; }
    static SpeechRenderResult cancellation() { return {std::nullopt, std::nullopt, true}; }

    bool ok() const { return file.has_value(); }
    bool operator==(const SpeechRenderResult&) const = default;
};
