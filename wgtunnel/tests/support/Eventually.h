#pragma once

#include <chrono>
#include <thread>

namespace wg::test {

// Polls the predicate until it holds or the limit has passed; its last
// answer.
template <typename P>
bool eventually(P predicate, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return predicate();
}

} // namespace wg::test
