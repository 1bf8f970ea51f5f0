#pragma once

#include "Media/Audio/AnnouncementAudioError.h"

#include <optional>
#include <utility>
#include <variant>

// A value, or the error that kept the audio operation from making it.
template <typename T>
class AudioResult {
public:
    AudioResult(T value)
        : m_state(std::move(value))
    {
    }
    AudioResult(AnnouncementAudioError error)
        : m_state(std::move(error))
    {
    }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(m_state); }
    T& value() { return std::get<T>(m_state); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const AnnouncementAudioError& error() const { return std::get<AnnouncementAudioError>(m_state); }

private:
    std::variant<T, AnnouncementAudioError> m_state;
};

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
