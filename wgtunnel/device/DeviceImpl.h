#pragma once

#include "device/AllowedIps.h"
#include "device/CookieChecker.h"
#include "device/CookieGenerator.h"
#include "device/Device.h"
#include "device/Noise.h"
#include "device/PeerTimers.h"
#include "device/RateLimiter.h"
#include "device/ReplayFilter.h"
#include "device/SendQueue.h"
#include "device/UdpBind.h"
#include "wgconf/Key.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace wg {

// One session's keys and counters.
struct Keypair {
    SessionKeys keys;
    std::atomic<std::uint64_t> sendNonce{0};
    std::mutex replayMutex; // guards replay (receive threads share a session)
    ReplayFilter replay;
    std::chrono::nanoseconds created{};
    bool initiator = false;
    std::uint32_t localIndex = 0;
    std::uint32_t remoteIndex = 0;

    ~Keypair() { keys.wipe(); }
};

struct DevicePeer {
    using Id = AllowedIps::PeerId;

    explicit DevicePeer(std::function<PeerTimers::Time()> jitter)
        : timers(std::move(jitter))
    {
    }
    ~DevicePeer()
    {
        Crypto::wipe(precomputed.data(), precomputed.size());
        handshake.wipe();
    }

    Id id = 0;
    Key publicKey;
    Bytes32 precomputed{}; // DH(our private key, its public key)
    Key presharedKey;
    std::optional<IpEndpoint> endpoint;
    int persistentKeepalive = 0;

    // Handshake in progress.
    enum class HandshakeState { None, InitiationCreated } handshakeState = HandshakeState::None;
    Noise::State handshake;
    std::uint32_t handshakeIndex = 0;
    Timestamp lastTimestamp{}; // newest initiation timestamp accepted from it
    std::optional<std::chrono::nanoseconds> lastInitiationConsumed;
    std::optional<std::chrono::nanoseconds> lastSentHandshake;
    bool sentLastMinuteHandshake = false;
    CookieGenerator cookies;

    std::shared_ptr<Keypair> previous, current, next;
    PeerTimers timers;
    std::deque<std::vector<std::uint8_t>> staged;

    std::atomic<std::uint64_t> rxBytes{0};
    std::atomic<std::uint64_t> txBytes{0};
    std::optional<std::chrono::system_clock::time_point> lastHandshake;
};

class Device::Impl {
public:
    using Time = std::chrono::nanoseconds;

    static constexpr std::size_t maxStaged = 128;
    static constexpr Time handshakeInitiationRate = std::chrono::milliseconds(50);
    // Handshake messages per second above which cookies are demanded.
    static constexpr int underLoadMessages = 64;

    explicit Impl(Options options);
    ~Impl();

    std::optional<std::string> ipcSet(std::string_view text);
    std::optional<std::string> ipcGet(std::string& text) const;
    std::optional<std::string> up();
    void down();
    void close();
    std::optional<std::string> bindUpdate();
    SendResult send(std::span<const std::uint8_t> packet);
    void sendBatch(std::span<const std::span<const std::uint8_t>> packets);

    const Options options;
    const Logger log;
    const std::shared_ptr<const Clock> clock;

    std::atomic<bool> isUp{false};
    std::atomic<bool> closed{false};
    std::atomic<std::uint16_t> boundPort{0};
    // Guards the two pointers above; the handlers run on a copy without it.
    std::shared_ptr<const InboundHandler> inbound;
    std::shared_ptr<const std::function<void()>> burstEnd;
    mutable std::mutex inboundMutex;

    // One datagram from the host sockets (its bytes are decrypted in place).
    void handleDatagram(const UdpBind::Datagram& d);

private:
    // Datagrams built under the lock and sent after it.
    struct Outgoing {
        std::shared_ptr<DevicePeer> peer;
        IpEndpoint to;
        std::vector<std::uint8_t> data;
    };
    using Outbox = std::vector<Outgoing>;

    // A data packet that can go out in the current session: sealed and
    // queued outside mu_.
    struct SendJob {
        std::shared_ptr<DevicePeer> peer;
        std::shared_ptr<Keypair> kp; // empty: nothing to seal
        std::uint64_t nonce = 0;
        IpEndpoint to;
    };

    struct IndexEntry {
        DevicePeer::Id peer;
        std::shared_ptr<Keypair> keypair; // empty for a handshake in progress
    };

    Time now() const { return clock->monotonic(); }
    Time randomJitter() const;
    std::string peerName(const DevicePeer& peer) const;

    // Everything below with "Locked" runs under mu_.
    DevicePeer* findPeer(const Key& publicKey);
    DevicePeer* peerById(DevicePeer::Id id);
    void removePeerLocked(DevicePeer::Id id);
    void setPrivateKeyLocked(const Key& key);
    // Drops the peer's sessions and any handshake in progress.
    void clearSessionsLocked(DevicePeer& peer);
    void stopPeerLocked(DevicePeer& peer);
    std::uint32_t newIndexLocked(DevicePeer::Id peer, std::shared_ptr<Keypair> keypair);
    void dropKeypairLocked(std::shared_ptr<Keypair>& keypair);
    void sendInitiationLocked(DevicePeer& peer, bool retry, Outbox& out);
    void sendKeepaliveLocked(DevicePeer& peer, Outbox& out);
    void flushStagedLocked(DevicePeer& peer, Outbox& out);
    // A usable sending session, or null.
    Keypair* sendingKeypairLocked(DevicePeer& peer);
    void sealTransport(Keypair& kp, std::uint64_t nonce, std::span<const std::uint8_t> plain,
                       std::vector<std::uint8_t>& out) const;
    void runTimerActionsLocked(DevicePeer& peer, Outbox& out);
    // Routes one outbound packet: a job for the current session, or staged
    // until a handshake completes (then Queued), or refused.
    SendResult prepareSendLocked(std::span<const std::uint8_t> packet, Outbox& out, SendJob& job);

    void deliver(Outbox& out);
    void receiveLoop(int socket);
    void writerLoop();
    void timerLoop();
    void handleInitiation(const UdpBind::Datagram& d);
    void handleResponse(const UdpBind::Datagram& d);
    void handleCookieReply(const UdpBind::Datagram& d);
    void handleTransport(const UdpBind::Datagram& d);
    // False when the message must go no further (bad mac, cookie sent, rate).
    bool admitHandshake(const UdpBind::Datagram& d, std::uint32_t senderIndex);

    std::optional<std::string> openBindLocked(std::uint16_t port);
    void closeBind();

    // Guards the configuration, peers, sessions and timers below (through
    // indices_ and underLoadUntil_); sealing and sending happen after it.
    mutable std::mutex mu_;
    std::optional<Key> privateKey_;
    Bytes32 publicKey_{};
    int listenPort_ = 0; // configured
    std::map<DevicePeer::Id, std::shared_ptr<DevicePeer>> peers_;
    DevicePeer::Id nextPeerId_ = 1;
    AllowedIps allowedIps_;
    std::unordered_map<std::uint32_t, IndexEntry> indices_;
    CookieChecker cookieChecker_;
    RateLimiter rateLimiter_;
    Time loadWindowStart_{};
    int loadWindowCount_ = 0;
    std::optional<Time> underLoadUntil_;

    // Guards bind_: senders hold it shared, opening and closing the sockets
    // exclusively.
    mutable std::shared_mutex bindMutex_;
    UdpBind bind_;
    std::vector<std::thread> receivers_;
    SendQueue sendQueue_;
    std::thread writer_;
    std::thread timerThread_;
    std::mutex timerMutex_; // guards timerStop_ (timerWake_ waits on it)
    std::condition_variable timerWake_;
    bool timerStop_ = false;
    // Runs up, down, close and bindUpdate one at a time; guards the threads
    // (receivers_, writer_, timerThread_) they start and join.
    std::mutex lifecycleMutex_;
};

} // namespace wg
