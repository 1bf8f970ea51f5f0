#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wg {

// Selective acknowledgements for the relays' connections, which the
// packaged IP stack is built without. Without them a segment lost on its way
// in costs the sender a round trip per hole, and often a retransmission
// timeout, where the kernel's TCP names every hole at once. The stack keeps
// what arrived beyond a hole in its out-of-order queue, so outbound SYNs
// offer selective acknowledgements and each outbound acknowledgement without
// data names what that queue holds. The stack ignores the blocks a peer
// sends back, which is allowed: they are advice, never a promise.
class TcpSack {
public:
    // A received range beyond the next expected byte: [left, right).
    struct Block {
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        friend bool operator==(const Block&, const Block&) = default;
    };
    // Four fit beside no other option (the stack sends no timestamps).
    static constexpr std::size_t maxBlocks = 4;

    // Adds the SACK-permitted option to an outbound IPv4 or IPv6 TCP SYN
    // (not SYN-ACK) that has none; the packet grows by four bytes and its
    // lengths and checksums are mended. True when the packet was changed.
    static bool permit(std::vector<std::uint8_t>& packet);

    // Adds a SACK option with up to maxBlocks of `blocks` (the first is
    // named first) to an outbound acknowledgement that carries no data, no
    // SYN, FIN or RST and no SACK option yet. True when changed.
    static bool acknowledge(std::vector<std::uint8_t>& packet, std::span<const Block> blocks);

    // The ranges in the out-of-order queue of the stack's connection that
    // sent `packet`, the highest first (core lock held); none when the packet
    // is not an acknowledgement without data or the queue is empty.
    static std::vector<Block> queued(std::span<const std::uint8_t> packet);

    // Both of the above for one outbound packet of the stack (core lock
    // held). True when changed.
    static bool rewrite(std::vector<std::uint8_t>& packet);
};

} // namespace wg
