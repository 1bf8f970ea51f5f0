#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace wg {

// The protocol's timers of one peer as a state machine over explicit times:
// events arm and cancel timers, expire() reports the timers that ran out and
// what the device must do for each. Not locked; its owner serialises calls.
class PeerTimers {
public:
    using Time = std::chrono::nanoseconds;

    static constexpr Time rekeyAfterTime = std::chrono::seconds(120);
    static constexpr Time rejectAfterTime = std::chrono::seconds(180);
    static constexpr Time rekeyAttemptTime = std::chrono::seconds(90);
    static constexpr Time rekeyTimeout = std::chrono::seconds(5);
    static constexpr Time keepaliveTimeout = std::chrono::seconds(10);
    static constexpr Time maxJitter = std::chrono::milliseconds(334);
    static constexpr int maxHandshakeAttempts =
        static_cast<int>(rekeyAttemptTime / rekeyTimeout); // retries before giving up
    static constexpr std::uint64_t rekeyAfterMessages = 1ULL << 60;

    enum class Action {
        RetryHandshake, // the initiation went unanswered: send another
        GiveUp, // too many attempts: drop queued packets
        SendKeepalive, // data came in and nothing went out for 10 s
        NewHandshake, // data went out and nothing came back for 15 s
        ZeroKeys, // no new session for 9 min: wipe all sessions
        PersistentKeepalive,
    };

    // jitter gives a random extra delay below maxJitter.
    explicit PeerTimers(std::function<Time()> jitter = {});

    void dataSent(Time now);
    void dataReceived(Time now);
    void anyAuthenticatedPacketSent();
    void anyAuthenticatedPacketReceived();
    void anyAuthenticatedPacketTraversal(Time now, int persistentKeepaliveSeconds);
    void handshakeInitiated(Time now);
    void handshakeComplete();
    void sessionDerived(Time now);
    // A fresh initiation that is not a retry starts counting attempts anew.
    void resetAttempts() { attempts_ = 0; }
    // Cancels every timer (device down, peer removed).
    void stop();

    // The timers due at now, in a fixed order, each reported once.
    std::vector<Action> expire(Time now, int persistentKeepaliveSeconds);

    int attempts() const { return attempts_; }
    std::optional<Time> nextDeadline() const;

private:
    Time jitter() const;

    std::function<Time()> jitter_;
    std::optional<Time> retransmitHandshake_;
    std::optional<Time> sendKeepalive_;
    std::optional<Time> newHandshake_;
    std::optional<Time> zeroKeyMaterial_;
    std::optional<Time> persistentKeepalive_;
    bool needAnotherKeepalive_ = false;
    int attempts_ = 0;
};

} // namespace wg
