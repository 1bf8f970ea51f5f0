#pragma once

#include <array>
#include <cstdint>

namespace wg {

// The sliding window of received counters of one session: a counter is
// accepted once, and only while it is newer than the greatest one seen minus
// the window of 2048 messages.
class ReplayFilter {
public:
    static constexpr std::uint64_t windowSize = 2048;
    // Counters at and above this limit are never accepted.
    static constexpr std::uint64_t rejectAfterMessages = ~0ULL - (1ULL << 13);

    // Accepts the counter and records it, or refuses it without a change.
    bool validate(std::uint64_t counter);
    void reset();

private:
    static constexpr std::size_t blockBits = 64;
    static constexpr std::size_t ringBlocks = windowSize / blockBits + 1;

    std::uint64_t last_ = 0; // greatest counter seen + 1 (0: none yet)
    std::array<std::uint64_t, ringBlocks> ring_{};
};

} // namespace wg
