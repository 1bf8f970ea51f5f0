#pragma once

#include "tunnel/EventLoop.h"
#include "wgconf/IpAddress.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct tcp_pcb;
struct pbuf;

namespace wg {

class StackNetif;
struct ForwardStats;

// One accepted loopback connection relayed to a fixed target inside the
// tunnel. It dials the target, then copies both ways: each direction ends on
// end of stream or failure, adds its byte count to the tunnel's counters and
// closes the sending side of the other connection; when both have ended both
// connections are closed.
//
// Its state lives under the IP stack's core lock. The loopback socket is
// watched edge-triggered on the event loop, and all reads and writes of it
// run there: the stack's receive path only queues what arrived, and asks the
// loop once per burst to write it out, or to read more when the target
// acknowledged data; so the thread that takes packets from the tunnel does
// no local socket work and the loop wakes once per burst, not per segment.
// Reading stops while the stack's send buffer is full, and the receive
// window opens only as far as data reached the local client, so neither
// direction buffers more than one window (see TcpWindow for their sizes).
// A periodic poll sends data the stack once had no memory for.
class TcpRelay : public std::enable_shared_from_this<TcpRelay> {
public:
    struct Hooks {
        // On the loop thread once the target answered: false when the tunnel
        // has closed meanwhile (the relay then closes).
        std::function<bool(const std::shared_ptr<TcpRelay>&)> connected;
        // On the loop thread once the relay has ended on its own, including
        // a failed dial.
        std::function<void(const std::shared_ptr<TcpRelay>&)> ended;
    };

    static constexpr std::chrono::seconds dialTimeout{10};
    // Of the stack's poll, in its coarse timer's ticks of 500 ms.
    static constexpr std::uint8_t pollInterval = 1;

    // Takes the accepted socket (non-blocking) and starts dialling. Call on
    // the loop thread.
    static std::shared_ptr<TcpRelay> start(EventLoop& loop, StackNetif& netif, ForwardStats& stats, int localFd,
                                           const IpEndpoint& remote, Hooks hooks);

    ~TcpRelay();

    // Closes both connections at once (the target gets a reset). Any thread
    // except the stack's callbacks.
    void close();

    struct Callbacks;
    friend struct Callbacks;

private:
    enum class Phase { Dialling, Relaying, Closed };

    TcpRelay(EventLoop& loop, StackNetif& netif, ForwardStats& stats, int localFd, IpEndpoint remote, Hooks hooks);

    // All below with the core lock held.
    void dial();
    void dialFailed(const std::string& reason);
    void onConnected();
    void onEvents(std::uint32_t events);
    void pumpUp();
    void pumpPending();
    // Hands data to the stack as far as its send buffer takes it; false when
    // the connection refuses data for good.
    bool writeUp(const std::uint8_t* data, std::size_t size, std::size_t& taken);
    void requestFlush();
    void requestPump();
    void flushDown();
    void endUp();
    void endDown();
    void checkDone();
    void teardown(bool graceful);

    EventLoop& loop_;
    StackNetif& netif_;
    ForwardStats& stats_;
    const IpEndpoint remote_;
    const std::string remoteText_;
    Hooks hooks_;

    Phase phase_ = Phase::Dialling;
    tcp_pcb* pcb_ = nullptr;
    int fd_ = -1;
    std::shared_ptr<TcpRelay> keep_; // alive while the stack may call back
    EventLoop::WatchId watch_ = 0;
    EventLoop::TimerId dialTimer_ = 0;

    bool upDone_ = false;
    bool downDone_ = false;
    bool remoteEnded_ = false;
    bool endPosted_ = false;
    bool upStarted_ = false; // the tunnel admitted the relay
    bool flushQueued_ = false; // a flush of downQueue_ waits on the loop
    bool pumpQueued_ = false; // a read of the local socket waits on the loop
    bool downBlocked_ = false; // the local socket's buffer is full
    bool localReadable_ = false; // the local socket may have data or its end
    std::int64_t upBytes_ = 0;
    std::int64_t downBytes_ = 0;
    std::vector<std::uint8_t> upPending_; // read, not yet taken by the stack
    std::deque<pbuf*> downQueue_; // received, not yet written locally
    std::size_t downOffset_ = 0;
};

} // namespace wg
