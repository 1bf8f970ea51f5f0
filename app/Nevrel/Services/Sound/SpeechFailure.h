#pragma once

#include "Services/Sound/PiperError.h"
#include "Services/Sound/SoundFileError.h"

#include <QString>

#include <optional>

// Why a speech step made nothing: an error of the speech feature, an error
// of the sound library's file, or cancelled by its caller (which is no
// error to show).
class SpeechFailure {
public:
    enum class Kind {
        speech,
        file,
        cancelled,
    };

    SpeechFailure(PiperError error)
        : m_kind(Kind::speech)
        , m_speechError(std::move(error))
    {
    }
    SpeechFailure(SoundFileError error)
        : m_kind(Kind::file)
        , m_fileError(std::move(error))
    {
    }
    static SpeechFailure cancelled() { return SpeechFailure(); }

    Kind kind() const { return m_kind; }
    bool isCancelled() const { return m_kind == Kind::cancelled; }
    const std::optional<PiperError>& speechError() const { return m_speechError; }
    const std::optional<SoundFileError>& fileError() const { return m_fileError; }
    // The text to show; empty when cancelled.
    QString errorDescription() const
    {
        return m_speechError ? m_speechError->errorDescription()
               : m_fileError ? m_fileError->errorDescription()
                             : QString();
    }

    // Whether `result` (a Result with this error) ended by cancellation.
    template <typename R>
    static bool cancelledIn(const R& result)
    {
        return !result.ok() && result.error().isCancelled();
    }

    bool operator==(const SpeechFailure&) const = default;

private:
    SpeechFailure()
        : m_kind(Kind::cancelled)
    {
    }

    Kind m_kind;
    std::optional<PiperError> m_speechError;
    std::optional<SoundFileError> m_fileError;
};
