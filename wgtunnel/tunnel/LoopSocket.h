#pragma once

#include "tunnel/EventLoop.h"

#include <cstdint>
#include <functional>

namespace wg {

// A host socket that only the event loop's thread uses: it is watched there
// and closed there.
class LoopSocket {
public:
    LoopSocket(EventLoop& loop, int fd)
        : loop_(loop)
        , fd_(fd)
    {
    }
    ~LoopSocket(); // closes the socket when close() has not
    LoopSocket(const LoopSocket&) = delete;
    LoopSocket& operator=(const LoopSocket&) = delete;

    int fd() const { return fd_; }
    bool closed() const { return closed_; }
    bool watched() const { return watch_ != 0; }

    // On the loop thread.
    void watch(std::uint32_t events, EventLoop::Handler handler);
    void unwatch();

    // Waits for the loop thread and there, the first time only, stops
    // watching, runs `last` and closes the socket.
    void close(const std::function<void()>& last = {});

private:
    EventLoop& loop_;
    int fd_;
    EventLoop::WatchId watch_ = 0;
    bool closed_ = false;
};

} // namespace wg
