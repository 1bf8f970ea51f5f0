/*
 * Records accepted counters as bits in a ring of 64-bit words, clearing words as the greatest
 * counter moves on.
 */
#include "device/ReplayFilter.h"

namespace wg {

bool ReplayFilter::validate(std::uint64_t counter)
{
    // This also keeps counter + 1 from overflowing.
    if (counter >= rejectAfterMessages)
        return false;
    const std::uint64_t next = counter + 1;
    const std::uint64_t block = counter / blockBits;
    if (next > last_) {
        // Clear the blocks the window moves past.
        const std::uint64_t current = last_ == 0 ? 0 : (last_ - 1) / blockBits;
        std::uint64_t diff = block - current;
        if (last_ == 0)
            diff = ringBlocks;
        if (diff > ringBlocks)
            diff = ringBlocks;
        // When the greatest counter goes from 63 to 130, the block goes from 0 to 2, so words 1
        // and 2 lose their bits from an earlier lap.
        for (std::uint64_t i = 1; i <= diff; ++i)
            ring_[(current + i) % ringBlocks] = 0;
        if (last_ == 0)
            ring_[block % ringBlocks] = 0;
        last_ = next;
    } else if (last_ - next >= windowSize) {
        // With last_ at 3000, counter 951 is refused here and 952 still goes on to the duplicate
        // check.
        return false;
    }
    const std::uint64_t bit = 1ULL << (counter % blockBits);
    std::uint64_t& word = ring_[block % ringBlocks];
    if (word & bit)
        return false;
    word |= bit;
    return true;
}

void ReplayFilter::reset()
{
    last_ = 0;
    ring_.fill(0);
}

} // namespace wg
