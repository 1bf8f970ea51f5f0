#pragma once

#include "Services/Sound/PiperError.h"

#include <optional>

// How one run of the speech program ended: success, a speech error, or
// cancelled by its caller (which is no error of the program).
class PiperRunResult {
public:
    static PiperRunResult success() { return PiperRunResult(false, std::nullopt); }
    static PiperRunResult failure(PiperError error) { return PiperRunResult(false, std::move(error)); }
    static PiperRunResult cancelled() { return PiperRunResult(true, std::nullopt); }

    bool ok() const { return !m_cancelled && !m_error; }
    bool isCancelled() const { return m_cancelled; }
    const std::optional<PiperError>& error() const { return m_error; }

    bool operator==(const PiperRunResult&) const = default;

private:
    PiperRunResult(bool cancelled, std::optional<PiperError> error)
        : m_cancelled(cancelled)
        , m_error(std::move(error))
    {
    }

    bool m_cancelled;
    std::optional<PiperError> m_error;
};
