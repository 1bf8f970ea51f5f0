#pragma once

#include <utility>
#include <variant>

// A value, or the error of type E that stopped the step making it.
template <typename T, typename E>
class Result {
public:
    Result(T value)
        : m_outcome(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_outcome(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_outcome.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T& value() const& { return std::get<0>(m_outcome); }
    T& value() & { return std::get<0>(m_outcome); }
    T&& value() && { return std::get<0>(std::move(m_outcome)); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }

    // Only valid when !ok().
    const E& error() const { return std::get<1>(m_outcome); }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> m_outcome;
};
