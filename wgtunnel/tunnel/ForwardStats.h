#pragma once

#include <atomic>
#include <cstdint>

namespace wg {

// The tunnel's traffic counters, updated atomically by the forwards.
struct ForwardStats {
    std::atomic<std::int64_t> conns{0}; // relayed TCP connections opened
    std::atomic<std::int64_t> bytesUp{0}; // local clients → tunnel
    std::atomic<std::int64_t> bytesDown{0}; // tunnel → local clients
    std::atomic<std::int64_t> udpForeignDropped{0};
    std::atomic<std::int64_t> tcpForeignRefused{0};
};

} // namespace wg
