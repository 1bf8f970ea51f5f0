#pragma once

#include "AppCore/Result.h"
#include "Media/Audio/AnnouncementAudioError.h"

#include <optional>
#include <utility>

// A value, or the error that kept the audio operation from making it.
template <typename T>
using AudioResult = Result<T, AnnouncementAudioError>;

// Success or the error, for operations without a value.
class AudioStatus {
public:
    AudioStatus() = default;
    AudioStatus(AnnouncementAudioError error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const AnnouncementAudioError& error() const { return *m_error; }

private:
    std::optional<AnnouncementAudioError> m_error;
};
