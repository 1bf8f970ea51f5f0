#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct tcp_pcb;

namespace wg {

// Wider windows for the relays' connections than the IP stack's build allows
// on its own. The packaged stack is configured for 64 KiB windows (window
// scale 1), which caps a relay at one 64 KiB round trip in each direction:
// about 50 Mbit/s at 10 ms. A relay's connection therefore announces a larger
// window scale in its SYN, keeps the connection's scale in step once the
// target agreed, opens its receive window up to `receiveWindow`, and starts
// with a send buffer of `sendBuffer` bytes (within the stack's limit on
// queued segments).
class TcpWindow {
public:
    // The shift announced in our SYNs; 0xFFFF << 4 is just under 1 MiB.
    static constexpr std::uint8_t scale = 4;
    static constexpr std::uint32_t receiveWindow = std::uint32_t{0xFFFF} << scale;
    static constexpr std::uint32_t sendBuffer = 240 * 1024;

    // Rewrites the window-scale option of an outbound IPv4 or IPv6 TCP SYN
    // (not SYN-ACK) to `scale` and mends the TCP checksum. True when the
    // packet was changed; any other packet is left alone.
    static bool widenSyn(std::span<std::uint8_t> packet);

    // Once the connection is established (core lock held, before the
    // handshake's last ACK went out, as in the connected callback): when
    // both sides scale windows, adopts `scale` and opens the full receive
    // window, and enlarges the send buffer (and slow start's threshold with
    // it).
    static void adopt(tcp_pcb* pcb);

    // Opens the receive window by `bytes` that left the stack for good
    // (instead of tcp_recved, which caps the window at the build's 64 KiB),
    // and announces the change once it is worth a segment.
    static void open(tcp_pcb* pcb, std::size_t bytes);

    // Room in the send buffer (tcp_sndbuf() caps it at 64 KiB).
    static std::size_t sendRoom(const tcp_pcb* pcb);
};

} // namespace wg
