#pragma once

#include "DurududOzo/ProtectError.h"

#include <utility>
#include <variant>

// The outcome of a console operation: a value or the ProtectError that
// stopped it.
template <typename T>
class ProtectResult {
public:
    ProtectResult(T value)
        : m_outcome(std::in_place_index<0>, std::move(value))
    {
    }
    ProtectResult(ProtectError error)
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
    const ProtectError& error() const { return std::get<1>(m_outcome); }

    bool operator==(const ProtectResult&) const = default;

private:
    std::variant<T, ProtectError> m_outcome;
};
