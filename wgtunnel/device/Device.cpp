/*
 * Runs the device's life cycle and its sending side. A packet is matched to a peer and given a
 * nonce under mu_, sealed after the lock is released, and handed to a queue that the writer thread
 * empties into the sockets. Handshakes and packets that had to wait are instead collected in an
 * Outbox, which deliver() sends once mu_ is free. lifecycleMutex_ is taken first, then bindMutex_,
 * then mu_; methods ending in Locked expect mu_ to be held.
 */
#include "device/Device.h"

#include "device/DeviceImpl.h"
#include "device/Messages.h"

#include <algorithm>
#include <cstring>

namespace wg {

// ---------------------------------------------------------------------------
// Public face: thin calls into the shared implementation.

Device::Device()
    : Device(Options{})
{
}

Device::Device(Options options)
    : impl_(std::make_shared<Impl>(std::move(options)))
{
}

Device::~Device()
{
    // The threads use a plain pointer to the Impl, so they are joined here and not left to the
    // last owner of impl_.
    close();
}

std::optional<std::string> Device::ipcSet(std::string_view text)
{
    return impl_->ipcSet(text);
}

std::optional<std::string> Device::ipcGet(std::string& text) const
{
    return impl_->ipcGet(text);
}

std::optional<std::string> Device::up()
{
    return impl_->up();
}

void Device::down()
{
    impl_->down();
}

void Device::close()
{
    impl_->close();
}

bool Device::isUp() const
{
    return impl_->isUp.load();
}

std::optional<std::string> Device::bindUpdate()
{
    return impl_->bindUpdate();
}

std::uint16_t Device::listenPort() const
{
    // Zero once the sockets are closed, and briefly during bindUpdate().
    return impl_->boundPort.load();
}

int Device::mtu() const
{
    return impl_->options.mtu;
}

void Device::setInboundHandler(InboundHandler handler, std::function<void()> burstEnd)
{
    // An empty function becomes a null pointer, so presence can be tested on the pointer. Both are
    // allocated before the lock and replaced together under it, so a reader holding the lock sees
    // a matching pair.
    auto shared = handler ? std::make_shared<const InboundHandler>(std::move(handler)) : nullptr;
    auto end = burstEnd ? std::make_shared<const std::function<void()>>(std::move(burstEnd)) : nullptr;
    std::lock_guard lock(impl_->inboundMutex);
    impl_->inbound = std::move(shared);
    impl_->burstEnd = std::move(end);
}

Device::SendResult Device::send(std::span<const std::uint8_t> packet)
{
    return impl_->send(packet);
}

void Device::sendBatch(std::span<const std::span<const std::uint8_t>> packets)
{
    impl_->sendBatch(packets);
}

// ---------------------------------------------------------------------------
// Life cycle

Device::Impl::Impl(Options o)
    : options(std::move(o))
    , log(options.logLevel, options.logSink)
    , clock(options.clock ? options.clock : Clock::system())
{
    // Needed before the first key or random index is made, both of which rely on libsodium.
    Crypto::init();
}

Device::Impl::~Impl()
{
    close();
}

// Succeeds without doing anything when already up. The sockets are opened before isUp is set, so a
// failed open leaves the device down with no thread started.
std::optional<std::string> Device::Impl::up()
{
    std::lock_guard life(lifecycleMutex_);
    if (closed)
        return std::string("device closed");
    if (isUp)
        return std::nullopt;
    {
        std::unique_lock bindLock(bindMutex_);
        std::uint16_t port = 0;
        {
            std::lock_guard lock(mu_);
            port = static_cast<std::uint16_t>(listenPort_);
        }
        if (auto error = bind_.open(port))
            return error;
        // Read back from the socket, as the requested port may have been 0.
        boundPort = bind_.port();
    }
    isUp = true;
    // An earlier down() closed the queue, which is what ends writerLoop; it must be open again
    // before the new writer starts.
    sendQueue_.reopen();
    writer_ = std::thread([this] { writerLoop(); });
    for (int socket = 0; socket < 2; ++socket)
        if (bind_.has(socket))
            receivers_.emplace_back([this, socket] { receiveLoop(socket); });
    {
        std::lock_guard lock(timerMutex_);
        timerStop_ = false;
    }
    timerThread_ = std::thread([this] { timerLoop(); });
    log.verbose("Device started, listening on port " + std::to_string(boundPort.load()));

    // down() cleared the sessions, so for these peers the keepalive turns into a handshake
    // initiation and the tunnel comes up without waiting for traffic.
    Outbox out;
    {
        std::lock_guard lock(mu_);
        for (auto& [id, peer] : peers_)
            if (peer->persistentKeepalive > 0)
                sendKeepaliveLocked(*peer, out);
    }
    deliver(out);
    return std::nullopt;
}

// Shutdown lets the receivers leave their loops, and they are joined before bindMutex_ is taken:
// one that needed that lock to finish would otherwise block the join for good. Callers hold
// lifecycleMutex_, which guards receivers_.
void Device::Impl::closeBind()
{
    bind_.shutdown();
    for (auto& t : receivers_)
        if (t.joinable())
            t.join();
    receivers_.clear();
    std::unique_lock bindLock(bindMutex_);
    bind_.close();
    boundPort = 0;
}

void Device::Impl::down()
{
    std::lock_guard life(lifecycleMutex_);
    if (!isUp)
        return;
    // Cleared first so that send() refuses new packets while the threads end. No mu_ is held
    // during the joins, since a thread waiting for it could never finish.
    isUp = false;
    {
        std::lock_guard lock(timerMutex_);
        // Set under the mutex so that the timer thread cannot miss the wake-up between testing the
        // flag and going to sleep.
        timerStop_ = true;
    }
    timerWake_.notify_all();
    if (timerThread_.joinable())
        timerThread_.join();
    // The writer is joined before the sockets close, so a batch it has already taken can still go
    // out.
    sendQueue_.close();
    if (writer_.joinable())
        writer_.join();
    closeBind();
    std::lock_guard lock(mu_);
    // Peers stay configured; only their sessions, timers and waiting packets go, after the
    // device's own threads have ended.
    for (auto& [id, peer] : peers_)
        stopPeerLocked(*peer);
    log.verbose("Device down");
}

void Device::Impl::close()
{
    // The first caller does the work and later ones return at once. closed is never reset, so up()
    // and bindUpdate() fail from here on.
    if (closed.exchange(true))
        return;
    // down() takes lifecycleMutex_ itself, so it has to run before the lock below.
    down();
    std::lock_guard life(lifecycleMutex_);
    std::lock_guard lock(mu_);
    // Ids are collected first because removePeerLocked erases from peers_, which would invalidate
    // the loop's iterator.
    std::vector<DevicePeer::Id> ids;
    for (auto& [id, peer] : peers_)
        ids.push_back(id);
    for (auto id : ids)
        removePeerLocked(id);
    privateKey_.reset();
    Crypto::wipe(publicKey_.data(), publicKey_.size());
}

// Replaces the sockets while sessions, timers and the writer stay as they are. Does nothing when
// down, as the next up() opens fresh sockets.
std::optional<std::string> Device::Impl::bindUpdate()
{
    std::lock_guard life(lifecycleMutex_);
    if (closed)
        return std::string("device closed");
    if (!isUp)
        return std::nullopt;
    // Read before closeBind(), which sets boundPort to 0.
    const std::uint16_t keep = boundPort;
    closeBind();
    std::optional<std::string> error;
    {
        std::unique_lock bindLock(bindMutex_);
        error = bind_.open(keep);
        if (error && keep != 0) {
            // The old port went to someone else: take any.
            log.error("Failed to bind port " + std::to_string(keep) + " again: " + *error);
            error = bind_.open(0);
        }
        boundPort = bind_.port();
    }
    // isUp stays set although no receiver runs, so a later bindUpdate() can try again.
    if (error) {
        log.error("Failed to re-open the UDP sockets: " + *error);
        return error;
    }
    for (int socket = 0; socket < 2; ++socket)
        if (bind_.has(socket))
            receivers_.emplace_back([this, socket] { receiveLoop(socket); });
    log.verbose("UDP sockets re-opened on port " + std::to_string(boundPort.load()));
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Helpers

Device::Impl::Time Device::Impl::randomJitter() const
{
    // The remainder excludes the maximum: a limit of 200 ms would give 0 to 199999 microseconds.
    // The limit must not be zero.
    const auto max = std::chrono::duration_cast<std::chrono::microseconds>(PeerTimers::maxJitter).count();
    return std::chrono::microseconds(Crypto::random32() % static_cast<std::uint32_t>(max));
}

std::string Device::Impl::peerName(const DevicePeer& peer) const
{
    // A short, public form of the key: enough to tell peers apart in a log.
    const std::string hex = peer.publicKey.hex();
    return "peer(" + hex.substr(0, 4) + "…" + hex.substr(60) + ")";
}

// A linear search by key. The pointer is good only while mu_ is held and the peer stays in peers_.
DevicePeer* Device::Impl::findPeer(const Key& publicKey)
{
    for (auto& [id, peer] : peers_)
        if (peer->publicKey == publicKey)
            return peer.get();
    return nullptr;
}

DevicePeer* Device::Impl::peerById(DevicePeer::Id id)
{
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second.get();
}

void Device::Impl::dropKeypairLocked(std::shared_ptr<Keypair>& keypair)
{
    if (!keypair)
        return;
    // The index goes first, as it is read through the keypair. A SendJob may still share the
    // keypair, which then lives until its packet is sealed.
    indices_.erase(keypair->localIndex);
    keypair.reset();
}

void Device::Impl::clearSessionsLocked(DevicePeer& peer)
{
    dropKeypairLocked(peer.previous);
    dropKeypairLocked(peer.current);
    dropKeypairLocked(peer.next);
    // A pending handshake owns an index of its own, which would otherwise keep leading to this
    // peer.
    if (peer.handshakeState != DevicePeer::HandshakeState::None)
        indices_.erase(peer.handshakeIndex);
    peer.handshakeState = DevicePeer::HandshakeState::None;
    peer.handshake.wipe();
}

void Device::Impl::stopPeerLocked(DevicePeer& peer)
{
    peer.timers.stop();
    clearSessionsLocked(peer);
    peer.staged.clear();
    // Forgetting the last send time lets a restarted peer begin a handshake at once, without
    // waiting out rekeyTimeout.
    peer.lastSentHandshake.reset();
    peer.sentLastMinuteHandshake = false;
}

void Device::Impl::removePeerLocked(DevicePeer::Id id)
{
    DevicePeer* peer = peerById(id);
    if (!peer)
        return;
    // Stopping comes first because it removes the indices that name this peer. Queued packets
    // share ownership of the peer, so the erase below may not be what destroys it.
    stopPeerLocked(*peer);
    allowedIps_.removePeer(id);
    peers_.erase(id);
}

void Device::Impl::setPrivateKeyLocked(const Key& key)
{
    // Setting the same key again keeps the running sessions.
    if (privateKey_ && *privateKey_ == key)
        return;
    privateKey_ = key;
    Bytes32 priv = key.bytes();
    publicKey_ = Crypto::publicKey(priv);
    cookieChecker_.init(publicKey_);
    // A peer with our own public key would be ourselves: it goes.
    std::vector<DevicePeer::Id> remove;
    for (auto& [id, peer] : peers_) {
        if (Crypto::equal(peer->publicKey.data(), publicKey_.data(), 32)) {
            remove.push_back(id);
            continue;
        }
        Bytes32 pub = peer->publicKey.bytes();
        // All zeros marks a peer with no usable shared secret; sendInitiationLocked tests for it
        // and sends nothing.
        if (!Crypto::dh(peer->precomputed, priv, pub))
            peer->precomputed.fill(0);
        // Sessions under the old identity end now.
        stopPeerLocked(*peer);
    }
    Crypto::wipe(priv.data(), priv.size());
    // Done after the loop, since erasing from peers_ inside it would break the iteration.
    for (auto id : remove)
        removePeerLocked(id);
}

std::uint32_t Device::Impl::newIndexLocked(DevicePeer::Id peer, std::shared_ptr<Keypair> keypair)
{
    while (true) {
        const std::uint32_t index = Crypto::random32();
        if (indices_.try_emplace(index, IndexEntry{peer, std::move(keypair)}).second)
            return index;
    }
}

// ---------------------------------------------------------------------------
// Sending

Keypair* Device::Impl::sendingKeypairLocked(DevicePeer& peer)
{
    // Null means that no packet may be sealed now: there is no session, or it has reached its age
    // or message limit. Callers then turn to a handshake. The raw pointer is good only under mu_.
    Keypair* kp = peer.current.get();
    if (!kp)
        return nullptr;
    if (now() - kp->created >= PeerTimers::rejectAfterTime)
        return nullptr;
    if (kp->sendNonce.load() >= ReplayFilter::rejectAfterMessages)
        return nullptr;
    return kp;
}

void Device::Impl::sealTransport(Keypair& kp, std::uint64_t nonce, std::span<const std::uint8_t> plain,
                                 std::vector<std::uint8_t>& out) const
{
    // Pad to a multiple of 16, but not past the MTU.
    const std::size_t mtu = static_cast<std::size_t>(std::max(options.mtu, 0));
    // 100 bytes pad to 112. With an MTU of 1420, a 1420-byte packet would round to 1424 and is
    // held at 1420; one of 1500 bytes goes unpadded. An empty packet stays empty.
    std::size_t padded = (plain.size() + 15) & ~std::size_t{15};
    if (mtu > 0 && padded > mtu)
        padded = std::max(plain.size(), mtu);
    out.resize(msg::transportHeader + padded + Crypto::aeadTag);
    msg::store32(out.data(), msg::typeTransport);
    msg::store32(out.data() + msg::dataReceiver, kp.remoteIndex);
    msg::store64(out.data() + msg::dataCounter, nonce);
    std::uint8_t* body = out.data() + msg::transportHeader;
    if (!plain.empty())
        std::memcpy(body, plain.data(), plain.size());
    std::memset(body + plain.size(), 0, padded - plain.size());
    // Encrypts in place. The header is not passed as associated data.
    Crypto::seal(body, kp.keys.send, nonce, {body, padded}, {});
}

// Starts a handshake, or does nothing if one went out less than rekeyTimeout ago, so callers may
// ask freely. A call that is not a retry restarts the count of attempts even when nothing is sent.
void Device::Impl::sendInitiationLocked(DevicePeer& peer, bool retry, Outbox& out)
{
    if (!retry)
        peer.timers.resetAttempts();
    const Time t = now();
    if (peer.lastSentHandshake && t - *peer.lastSentHandshake < PeerTimers::rekeyTimeout)
        return;
    peer.lastSentHandshake = t;
    if (!privateKey_ || Crypto::isZero(peer.precomputed.data(), 32))
        return;
    if (!peer.endpoint) {
        log.verbose(peerName(peer) + " - No known endpoint for the handshake");
        return;
    }
    // A new attempt replaces the pending one, so the old index is released before another is
    // drawn.
    if (peer.handshakeState != DevicePeer::HandshakeState::None)
        indices_.erase(peer.handshakeIndex);
    peer.handshake.wipe();
    // The entry has no keypair because the session does not exist yet.
    peer.handshakeIndex = newIndexLocked(peer.id, nullptr);
    std::vector<std::uint8_t> message(msg::initiationSize);
    peer.handshake = Noise::createInitiation(message.data(), publicKey_, peer.publicKey.bytes(), peer.precomputed,
                                             peer.handshakeIndex, Noise::timestamp(clock->wall()));
    peer.handshakeState = DevicePeer::HandshakeState::InitiationCreated;
    // Comes after the message is built, since the macs cover the bytes before them.
    peer.cookies.addMacs(message, t);
    log.verbose(peerName(peer) + " - Sending handshake initiation");
    peer.timers.anyAuthenticatedPacketTraversal(t, peer.persistentKeepalive);
    peer.timers.anyAuthenticatedPacketSent();
    peer.timers.handshakeInitiated(t);
    // The entry shares ownership of the peer, which may be removed before deliver() runs.
    out.push_back({peers_.at(peer.id), *peer.endpoint, std::move(message)});
}

// Without a session or endpoint the packets stay staged and a handshake is requested. Otherwise
// they are sealed under mu_, oldest first, into the Outbox.
void Device::Impl::flushStagedLocked(DevicePeer& peer, Outbox& out)
{
    if (peer.staged.empty())
        return;
    Keypair* kp = sendingKeypairLocked(peer);
    if (!kp || !peer.endpoint) {
        sendInitiationLocked(peer, false, out);
        return;
    }
    const Time t = now();
    bool data = false;
    while (!peer.staged.empty()) {
        std::vector<std::uint8_t> plain = std::move(peer.staged.front());
        peer.staged.pop_front();
        const std::uint64_t nonce = kp->sendNonce.fetch_add(1);
        if (nonce >= ReplayFilter::rejectAfterMessages)
            break;
        Outgoing o{peers_.at(peer.id), *peer.endpoint, {}};
        sealTransport(*kp, nonce, plain, o.data);
        // An empty packet is a keepalive and must not count as data for the timers.
        data = data || !plain.empty();
        out.push_back(std::move(o));
    }
    peer.timers.anyAuthenticatedPacketTraversal(t, peer.persistentKeepalive);
    peer.timers.anyAuthenticatedPacketSent();
    if (data)
        peer.timers.dataSent(t);
    // Only the side that initiated the session renews it, which keeps both ends from starting
    // handshakes together. The current keypair stays in use meanwhile.
    if (kp->initiator &&
        (kp->sendNonce.load() > PeerTimers::rekeyAfterMessages || t - kp->created >= PeerTimers::rekeyAfterTime))
        sendInitiationLocked(peer, false, out);
}

void Device::Impl::sendKeepaliveLocked(DevicePeer& peer, Outbox& out)
{
    // A waiting packet serves as well as an empty one, so nothing is added then.
    if (peer.staged.empty())
        peer.staged.emplace_back();
    flushStagedLocked(peer, out);
}

// Call without mu_: up() takes bindMutex_ and then mu_, and the opposite order here could
// deadlock. A failed packet is logged and the rest still go; only sent bytes are counted.
void Device::Impl::deliver(Outbox& out)
{
    if (out.empty())
        return;
    std::shared_lock bindLock(bindMutex_);
    for (Outgoing& o : out) {
        if (auto error = bind_.send(o.to, o.data.data(), o.data.size())) {
            log.error("Failed to send a packet to " + o.to.toString() + ": " + *error);
            continue;
        }
        o.peer->txBytes += o.data.size();
    }
    out.clear();
}

// Ends in one of two ways: job.kp is set and the caller must seal and queue the packet, or it is
// null and the packet was dropped, staged or placed in out.
Device::SendResult Device::Impl::prepareSendLocked(std::span<const std::uint8_t> packet, Outbox& out, SendJob& job)
{
    const std::uint8_t* dst = nullptr;
    std::size_t dstSize = 0;
    // The top four bits give the IP version. The destination is at byte 16 of a 20-byte IPv4
    // header and at byte 24 of a 40-byte IPv6 header.
    if (packet.size() >= 20 && (packet[0] >> 4) == 4) {
        dst = packet.data() + 16;
        dstSize = 4;
    } else if (packet.size() >= 40 && (packet[0] >> 4) == 6) {
        dst = packet.data() + 24;
        dstSize = 16;
    } else {
        return SendResult::Dropped;
    }
    if (packet.size() > 65535 - msg::transportMin)
        return SendResult::Dropped;

    auto it = peers_.find(allowedIps_.lookup(dst, dstSize));
    if (it == peers_.end())
        return SendResult::NoPeer;
    const std::shared_ptr<DevicePeer>& peer = it->second;
    if (!peer->endpoint) {
        log.verbose(peerName(*peer) + " - Dropping packet: no known endpoint");
        return SendResult::Dropped;
    }
    Keypair* usable = sendingKeypairLocked(*peer);
    // A usable session is not enough while older packets wait: joining the end of the line keeps
    // their order. When the line is full, the oldest packet is dropped for the newest.
    if (!usable || !peer->staged.empty()) {
        if (peer->staged.size() >= maxStaged)
            peer->staged.pop_front();
        peer->staged.emplace_back(packet.begin(), packet.end());
        flushStagedLocked(*peer, out);
        return peer->staged.empty() ? SendResult::Sent : SendResult::Queued;
    }
    const Time t = now();
    job.peer = peer;
    // The nonce is reserved under mu_, which makes it unique, and sealing can then happen outside.
    // Sharing the keypair keeps it alive if the session is dropped in between.
    job.nonce = usable->sendNonce.fetch_add(1);
    job.kp = peer->current;
    job.to = *peer->endpoint;
    peer->timers.anyAuthenticatedPacketTraversal(t, peer->persistentKeepalive);
    peer->timers.anyAuthenticatedPacketSent();
    peer->timers.dataSent(t);
    if (job.kp->initiator &&
        (job.nonce > PeerTimers::rekeyAfterMessages || t - job.kp->created >= PeerTimers::rekeyAfterTime))
        sendInitiationLocked(*peer, false, out);
    return SendResult::Sent;
}

Device::SendResult Device::Impl::send(std::span<const std::uint8_t> packet)
{
    if (!isUp)
        return SendResult::Down;
    Outbox out;
    SendJob job;
    SendResult result;
    {
        std::lock_guard lock(mu_);
        result = prepareSendLocked(packet, out, job);
    }
    deliver(out);
    if (!job.kp)
        return result;

    // Each calling thread reuses its own buffer, so threads can seal at the same time.
    thread_local std::vector<std::uint8_t> sealed;
    sealTransport(*job.kp, job.nonce, packet, sealed);
    // The queue may have closed since isUp was tested; the packet is then reported as not sent.
    if (!sendQueue_.push(job.to, sealed, std::move(job.peer)))
        return SendResult::Down;
    return SendResult::Sent;
}

// Like send(), but takes mu_ once for the whole batch and reports no result per packet.
void Device::Impl::sendBatch(std::span<const std::span<const std::uint8_t>> packets)
{
    if (!isUp || packets.empty())
        return;
    thread_local std::vector<SendJob> jobs;
    thread_local std::vector<std::size_t> which; // packet of each job
    thread_local std::vector<SendQueue::Item> items;
    jobs.clear();
    which.clear();
    Outbox out;
    {
        std::lock_guard lock(mu_);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SendJob job;
            prepareSendLocked(packets[i], out, job);
            if (job.kp) {
                jobs.push_back(std::move(job));
                // If the second of three packets is dropped, which holds 0 and 2, so job 1 still
                // seals packet 2.
                which.push_back(i);
            }
        }
    }
    deliver(out);
    if (jobs.empty())
        return;
    // The items keep their buffers from batch to batch (the queue swaps them).
    if (items.size() < jobs.size())
        items.resize(jobs.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        sealTransport(*jobs[j].kp, jobs[j].nonce, packets[which[j]], items[j].data);
        items[j].to = jobs[j].to;
        items[j].peer = std::move(jobs[j].peer);
        // The vector outlives this call, so the keypair is let go now and not at the thread's next
        // batch.
        jobs[j].kp.reset();
    }
    // items never shrinks and may be longer than this batch, so the span covers just the entries
    // filled above.
    sendQueue_.pushMany(std::span<SendQueue::Item>(items.data(), jobs.size()));
    for (std::size_t j = 0; j < jobs.size(); ++j)
        items[j].peer.reset();
}

// Sends batches of up to 64 until the queue is closed. outgoing points into batch, which must stay
// unchanged until sendMany returns.
void Device::Impl::writerLoop()
{
    std::vector<SendQueue::Item> batch;
    std::vector<UdpBind::Outgoing> outgoing;
    while (sendQueue_.pop(batch, 64)) {
        outgoing.clear();
        for (const auto& item : batch)
            outgoing.push_back({&item.to, item.data.data(), item.data.size(), false});
        std::optional<std::string> error;
        {
            // Held for one batch at a time, which lets closeBind() and bindUpdate() in between
            // batches.
            std::shared_lock bindLock(bindMutex_);
            error = bind_.sendMany(outgoing);
        }
        if (error)
            log.error("Failed to send data packets: " + *error);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (outgoing[i].sent)
                batch[i].peer->txBytes += batch[i].data.size();
            // Let go before the next pop, which may wait for long and would keep a removed peer
            // alive.
            batch[i].peer.reset();
        }
    }
}

} // namespace wg
