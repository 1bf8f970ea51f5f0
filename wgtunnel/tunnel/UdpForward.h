#pragma once

#include "tunnel/Closable.h"
#include "tunnel/EventLoop.h"
#include "tunnel/LoopSocket.h"
#include "tunnel/UdpLock.h"
#include "wgconf/IpAddress.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>

struct udp_pcb;
struct pbuf;

namespace wg {

class StackNetif;
struct ForwardStats;

// A UDP forward: a socket on 127.0.0.1 whose datagrams go to one target
// inside the tunnel, on behalf of one local sender at a time (its UdpLock),
// and the target's datagrams back to that sender. A datagram of a sender
// that may not take the forward over, or whose socket belongs to another
// user, is dropped and counted.
class UdpForward
    : public Closable
    , public std::enable_shared_from_this<UdpForward> {
public:
    struct Opened {
        std::shared_ptr<UdpForward> forward;
        std::string error;
    };

    // Binds 127.0.0.1 and the port (0: the system chooses) and opens the
    // tunnel socket connected to the target.
    static Opened open(EventLoop& loop, StackNetif& netif, ForwardStats& stats, int port, const IpEndpoint& target,
                       UdpLock::Clock clock);

    ~UdpForward() override;

    std::uint16_t port() const { return port_; }
    const std::shared_ptr<UdpLock>& lock() const { return lock_; }
    void close() override;

    struct Callbacks;
    friend struct Callbacks;

private:
    UdpForward(EventLoop& loop, ForwardStats& stats, int fd, std::uint16_t port, UdpLock::Clock clock);
    void onReadable();
    bool vet(const sockaddr_in& sender);
    void dropped();

    EventLoop& loop_;
    ForwardStats& stats_;
    LoopSocket socket_; // also written to from the tunnel socket's callback
    const std::uint16_t port_;
    const std::shared_ptr<UdpLock> lock_;
    udp_pcb* pcb_ = nullptr; // under the core lock
    ssize_t maxPayload_ = 0;
    std::vector<std::uint8_t> up_; // loop thread
    std::vector<std::uint8_t> down_; // core lock
    // The last sender refused for belonging to another user, not asked
    // about again for a second.
    std::optional<sockaddr_in> foreign_;
    std::chrono::steady_clock::time_point foreignAt_{};
};

} // namespace wg
