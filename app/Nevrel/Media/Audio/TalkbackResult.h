#pragma once

#include "Media/Audio/TalkbackError.h"

#include <utility>
#include <variant>

// A value, or the TalkbackError that stopped the step making it.
template <typename T>
class TalkbackResult {
public:
    TalkbackResult(T value)
        : m_outcome(std::in_place_index<0>, std::move(value))
    {
    }
    TalkbackResult(TalkbackError error)
        : m_outcome(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_outcome.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T& value() const& { return std::get<0>(m_outcome); }
    T& value() & { return std::get<0>(m_outcome); }
    T&& value() && { return std::get<0>(std::move(m_outcome)); }

    // Only valid when !ok().
    const TalkbackError& error() const { return std::get<1>(m_outcome); }

private:
    std::variant<T, TalkbackError> m_outcome;
};
