#pragma once

#include <atomic>

namespace wg::test {

// Makes the IP stack's allocations of TCP segments fail while switched on,
// as when its memory runs out. Works by standing in for the stack's pool
// allocator in this test binary; everything else passes through.
class StackAllocationFailure {
public:
    static void failSegments(bool on);
    // How many segment allocations were refused so far.
    static int refused();
};

} // namespace wg::test
