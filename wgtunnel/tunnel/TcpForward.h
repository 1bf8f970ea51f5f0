#pragma once

#include "tunnel/Closable.h"
#include "tunnel/EventLoop.h"
#include "tunnel/LoopSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wg {

struct ForwardStats;

// The listening side of a TCP forward on 127.0.0.1. Accepted connections of
// sockets that belong to our own user go to `accepted`; others are closed at
// once and counted.
class TcpForward
    : public Closable
    , public std::enable_shared_from_this<TcpForward> {
public:
    using Accepted = std::function<void(int fd)>;

    struct Opened {
        std::shared_ptr<TcpForward> forward;
        std::string error;
    };

    // Listens on 127.0.0.1 and the port (0: the system chooses). The error
    // names the failed step as the system reports it.
    static Opened listen(EventLoop& loop, ForwardStats& stats, int port, Accepted accepted);

    std::uint16_t port() const { return port_; }
    void close() override;

private:
    TcpForward(EventLoop& loop, ForwardStats& stats, int fd, std::uint16_t port, Accepted accepted);
    void onAcceptable();
    void pause();
    void resume();

    EventLoop& loop_;
    ForwardStats& stats_;
    LoopSocket socket_;
    const std::uint16_t port_;
    Accepted accepted_;
};

} // namespace wg
