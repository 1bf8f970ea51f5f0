#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace wg::bench {

// What holds the sending side of the stack's connections to one remote
// port back while a transfer runs, sampled with the core lock held: the
// share of samples in which everything written was in flight and the send
// buffer had no room for another segment (the sender waits on
// acknowledgements), in which written data waited for the congestion
// window or the peer's window, and in which there was room but nothing
// written (the relay had not refilled yet); the mean bytes in flight and
// segments queued; entries into fast recovery and retransmission timeouts.
class StackSendProfile {
public:
    struct Figures {
        long samples = 0;
        double bufferFull = 0; // shares of the samples, 0–1
        double congestionHeld = 0;
        double peerWindowHeld = 0;
        double roomUnused = 0;
        double inFlight = 0; // means, bytes or segments
        double queuedSegments = 0;
        double congestionWindow = 0;
        double peerWindow = 0;
        long recoveries = 0;
        long timeouts = 0;
    };

    explicit StackSendProfile(std::uint16_t remotePort,
                              std::chrono::microseconds interval = std::chrono::microseconds{1000});
    ~StackSendProfile();
    StackSendProfile(const StackSendProfile&) = delete;
    StackSendProfile& operator=(const StackSendProfile&) = delete;

    // Stops sampling and returns what was seen.
    Figures stop();

    static std::string text(const Figures& f);

private:
    void sample();

    const std::uint16_t port_;
    std::atomic<bool> stop_{false};
    Figures f_;
    bool inRecovery_ = false;
    unsigned retransmits_ = 0;
    std::thread thread_;
};

} // namespace wg::bench
