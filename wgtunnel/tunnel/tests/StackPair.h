#pragma once

#include "tunnel/StackNetif.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wg::test {

// Two interfaces of the process's IP stack wired back to back, in place of
// a tunnel: "client" 10.9.0.2 is where forwards dial from, "server" 10.9.0.1
// holds small servers written against the stack's raw API:
//   TCP 7 echo, TCP 9 discard (counts bytes), TCP 19 sends `sourceBytes`
//   then closes, UDP 7 echo, UDP 53 DNS ("echo.test" → 10.9.0.1, "far.test"
//   → 192.0.2.1, "dual.test" → 10.9.0.1 and fd09::1, all else: no such name).
// Packets cross on a thread of their own, by destination address, so a
// sender never holds the stack's lock when the receiver takes it.
class StackPair {
public:
    StackPair();
    ~StackPair();

    StackNetif& client() { return *client_; }
    StackNetif& server() { return *server_; }

    std::atomic<std::int64_t> discarded{0};
    std::atomic<std::int64_t> sourceBytes{0};
    std::atomic<int> serverConnections{0};
    // The widest window a client announced to a server connection (bytes).
    std::atomic<std::uint32_t> widestClientWindow{0};
    // Drop every packet while set (a dead link).
    std::atomic<bool> cut{false};

private:
    void deliverLoop();
    void route(std::span<const std::uint8_t> packet);
    void startServers();
    void stopServers();

    std::unique_ptr<StackNetif> client_;
    std::unique_ptr<StackNetif> server_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<std::uint8_t>> queue_;
    bool stopping_ = false;
    std::thread thread_;
    std::vector<void*> pcbs_;
};

} // namespace wg::test
