#pragma once

#include <functional>

// A two-way binding to a value the caller owns: the kit control reads the
// current value through `get` and writes a new one through `set`; what the
// owner does with a write (persisting it) is the owner's business.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // A binding to a plain variable (tests, local view state).
    static Binding to(T& value)
    {
        return {[&value] { return value; }, [&value](const T& next) { value = next; }};
    }
};
