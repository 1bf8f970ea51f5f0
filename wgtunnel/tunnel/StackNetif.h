#pragma once

#include "wgconf/IpAddress.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct netif;
struct pbuf;

namespace wg {

// The IP stack's interface of one tunnel: a point-to-point interface without
// link layer whose outbound packets go to the WireGuard device and whose
// inbound packets come from it. Sockets of the tunnel are bound to it.
class StackNetif {
public:
    using PacketSink = std::function<void(std::span<const std::uint8_t> packet)>;
    using BatchSink = std::function<void(std::span<const std::span<const std::uint8_t>> packets)>;

    struct Created {
        std::unique_ptr<StackNetif> netif;
        std::string error; // set when netif is empty
    };

    // Takes the tunnel's local addresses (one IPv4 and up to five IPv6
    // addresses) and the MTU. `out` receives every outbound packet, with the
    // core lock held. With `outBatch`, the packets a thread sends while it
    // holds a LwipCore::Lock go to it together when that lock ends (still
    // held), and only the stack's own thread uses `out`.
    static Created create(const std::vector<IpAddress>& addresses, int mtu, PacketSink out, BatchSink outBatch = {});

    ~StackNetif(); // removes the interface from the stack
    StackNetif(const StackNetif&) = delete;
    StackNetif& operator=(const StackNetif&) = delete;

    // Hands one inbound packet to the stack (takes the core lock). Packets
    // for other addresses and neighbour-discovery messages are dropped.
    void input(std::span<const std::uint8_t> packet);
    // The same for a burst: queueInput copies the packet aside (without the
    // lock), flushInput hands everything this thread queued to the stack
    // under one acquisition of the core lock. Call both on one thread.
    void queueInput(std::span<const std::uint8_t> packet);
    void flushInput();
    // Removes the interface; later packets in either direction are dropped.
    void remove();

    // For binding sockets (core lock held).
    netif* handle() { return netif_.get(); }
    bool hasIpv4() const { return hasV4_; }
    bool hasIpv6() const { return !v6_.empty(); }

    // Accepts an inbound packet by its header alone: IPv4 or IPv6 to one of
    // the local addresses, no neighbour discovery. Public for the tests.
    bool acceptsInbound(std::span<const std::uint8_t> packet) const;

private:
    struct Callbacks;
    friend struct Callbacks;
    StackNetif() = default;
    void send(pbuf* p);
    static void mend(std::vector<std::uint8_t>& bytes, std::size_t offset);
    pbuf* copyInbound(std::span<const std::uint8_t> packet) const;
    void inputLocked(pbuf* p);
    static void flushOutput();

    std::unique_ptr<netif> netif_;
    PacketSink out_;
    BatchSink outBatch_;
    int mtu_ = 1420;
    bool added_ = false;
    bool hasV4_ = false;
    std::array<std::uint8_t, 4> v4_{};
    std::vector<std::array<std::uint8_t, 16>> v6_;
};

} // namespace wg
