// The device's receiving side: handshake messages, cookie replies and
// transport data from the host sockets, and the timer thread.
#include "device/DeviceImpl.h"
#include "device/Messages.h"

#include <cstring>

namespace wg {

namespace {

// The source address and port as the cookie binds them.
std::vector<std::uint8_t> sourceBytes(const IpEndpoint& source)
{
    // The port is appended low byte first: 51820 (0xCA6C) becomes 0x6C, 0xCA. Creating a cookie
    // and checking it both use these bytes, so the layout has to be the same for both.
    std::vector<std::uint8_t> out(source.address.data(), source.address.data() + source.address.size());
    out.push_back(static_cast<std::uint8_t>(source.port & 0xff));
    out.push_back(static_cast<std::uint8_t>(source.port >> 8));
    return out;
}

} // namespace

// Runs on a thread of its own for each open socket until receive() returns false. The datagrams
// are decrypted in place, and the next round reuses the same batch, which is why a packet passed
// to the handler is valid only during the call.
void Device::Impl::receiveLoop(int socket)
{
    UdpBind::Batch batch;
    std::vector<UdpBind::Datagram> datagrams;
    datagrams.reserve(UdpBind::Batch::count);
    while (bind_.receive(socket, batch, datagrams)) {
        for (const auto& d : datagrams)
            handleDatagram(d);
        // The shared pointer is copied under the lock and called without it, so the callback may
        // be replaced meanwhile and still lives until this call returns.
        std::shared_ptr<const std::function<void()>> end;
        {
            std::lock_guard lock(inboundMutex);
            end = burstEnd;
        }
        if (end && *end)
            (*end)();
    }
}

// Sorts by type and size. Handshake messages and cookie replies must have their exact size and
// transport data at least the minimum, which lets the handlers read header fields at fixed offsets
// without checking the length again.
void Device::Impl::handleDatagram(const UdpBind::Datagram& d)
{
    if (d.size < 4)
        return;
    const std::uint32_t type = msg::load32(d.data);
    if (type == msg::typeTransport && d.size >= msg::transportMin)
        handleTransport(d);
    else if (type == msg::typeInitiation && d.size == msg::initiationSize)
        handleInitiation(d);
    else if (type == msg::typeResponse && d.size == msg::responseSize)
        handleResponse(d);
    else if (type == msg::typeCookieReply && d.size == msg::cookieReplySize)
        handleCookieReply(d);
    else if (log.enabled(LogLevel::Verbose))
        log.verbose("Dropping a datagram of unknown type or size from " + d.source.toString());
}

// Checks a handshake message in order of cost, before any public-key work: mac1 first, then, only
// under load, the cookie in mac2 and a rate limit per source address. Takes mu_ itself, so the
// caller must not hold it.
bool Device::Impl::admitHandshake(const UdpBind::Datagram& d, std::uint32_t senderIndex)
{
    const ByteView message(d.data, d.size);
    if (!cookieChecker_.checkMac1(message)) {
        if (log.enabled(LogLevel::Verbose))
            log.verbose("Dropping a handshake message with a bad mac1 from " + d.source.toString());
        return false;
    }
    const Time t = now();
    bool underLoad = false;
    {
        std::lock_guard lock(mu_);
        if (t - loadWindowStart_ >= std::chrono::seconds(1)) {
            loadWindowStart_ = t;
            loadWindowCount_ = 0;
        }
        // The 65th message with a good mac1 within one window starts the loaded state, and each
        // further one extends it to a second from its own arrival. The state can thus outlast the
        // window that caused it.
        if (++loadWindowCount_ > underLoadMessages)
            underLoadUntil_ = t + std::chrono::seconds(1);
        underLoad = underLoadUntil_ && t < *underLoadUntil_;
    }
    if (!underLoad)
        return true;
    const std::vector<std::uint8_t> source = sourceBytes(d.source);
    // A sender without a valid cookie gets one in reply and its message is dropped; it has to send
    // again with mac2 filled in. This shows that it can receive at the address it claims. mu_ is
    // not held here, which keeps to the lock order used when the sockets are re-opened.
    if (!cookieChecker_.checkMac2(message, source, t)) {
        const auto reply = cookieChecker_.createReply(message, senderIndex, source, t);
        log.verbose("Under load: sending a cookie reply to " + d.source.toString());
        std::shared_lock bindLock(bindMutex_);
        bind_.send(d.source, reply.data(), reply.size());
        return false;
    }
    std::lock_guard lock(mu_);
    // The limit goes by address without the port, so changing ports gains a sender nothing.
    return rateLimiter_.allow(d.source.address.toString(), t);
}

// Answers a peer's initiation as the responder. The peer is known only once the message has been
// decrypted, as its static key travels inside. Peer state changes only after the lookup and the
// replay checks have passed; the response is sent once mu_ is released.
void Device::Impl::handleInitiation(const UdpBind::Datagram& d)
{
    if (!admitHandshake(d, msg::load32(d.data + msg::initSender)))
        return;
    Outbox out;
    {
        std::lock_guard lock(mu_);
        if (!privateKey_)
            return;
        Bytes32 priv = privateKey_->bytes();
        auto consumed = Noise::consumeInitiation(d.data, priv, publicKey_);
        Crypto::wipe(priv.data(), priv.size());
        if (!consumed) {
            log.verbose("Dropping an invalid handshake initiation from " + d.source.toString());
            return;
        }
        const Key remote(consumed->remoteStatic);
        DevicePeer* peer = findPeer(remote);
        if (!peer || Crypto::isZero(peer->precomputed.data(), 32)) {
            consumed->state.wipe();
            log.verbose("Dropping a handshake initiation from an unknown peer at " + d.source.toString());
            return;
        }
        // The timestamp's bytes are in big-endian order, so memcmp compares them by time, and an
        // equal one counts as a replay. The rate check is separate: after an initiation accepted
        // at 100 ms, one at 130 ms is dropped even with a newer timestamp, while one at 150 ms
        // passes.
        const Time t = now();
        // Replayed or flooded initiations change nothing.
        if (std::memcmp(consumed->timestamp.data(), peer->lastTimestamp.data(), 12) <= 0 ||
            (peer->lastInitiationConsumed && t - *peer->lastInitiationConsumed < handshakeInitiationRate)) {
            consumed->state.wipe();
            log.verbose(peerName(*peer) + " - Dropping a replayed or too frequent handshake initiation");
            return;
        }
        // From here on the message is authentic and new. Moving the endpoint any earlier would let
        // a replayed initiation redirect the peer's traffic.
        peer->lastTimestamp = consumed->timestamp;
        peer->lastInitiationConsumed = t;
        peer->endpoint = d.source;
        log.verbose(peerName(*peer) + " - Received handshake initiation");
        peer->timers.anyAuthenticatedPacketTraversal(t, peer->persistentKeepalive);
        peer->timers.anyAuthenticatedPacketReceived();

        // Our own initiation in flight, if any, is superseded.
        if (peer->handshakeState != DevicePeer::HandshakeState::None)
            indices_.erase(peer->handshakeIndex);
        peer->handshakeState = DevicePeer::HandshakeState::None;
        peer->handshake.wipe();

        auto kp = std::make_shared<Keypair>();
        kp->created = t;
        kp->initiator = false;
        kp->remoteIndex = consumed->senderIndex;
        // The index comes first because the response carries it: the initiator puts it into its
        // data packets, and handleTransport finds the session by it.
        kp->localIndex = newIndexLocked(peer->id, kp);
        std::vector<std::uint8_t> response(msg::responseSize);
        kp->keys = Noise::createResponse(response.data(), consumed->state, consumed->remoteStatic,
                                         peer->presharedKey.bytes(), kp->localIndex, consumed->senderIndex);
        // The macs cover the finished message, so nothing in response may change after this.
        peer->cookies.addMacs(response, t);

        // The new session waits as "next" until the initiator uses it.
        dropKeypairLocked(peer->next);
        // current stays in use for sending, since the initiator may never get our response.
        // handleTransport promotes next when the first valid packet arrives on it.
        peer->next = kp;
        dropKeypairLocked(peer->previous);
        peer->timers.sessionDerived(t);
        log.verbose(peerName(*peer) + " - Sending handshake response");
        peer->timers.anyAuthenticatedPacketTraversal(t, peer->persistentKeepalive);
        peer->timers.anyAuthenticatedPacketSent();
        out.push_back({peers_.at(peer->id), d.source, std::move(response)});
        peer->rxBytes += d.size;
    }
    deliver(out);
}

// Completes a handshake this device began. The receiver index leads to the peer, and the index
// entry then turns from a handshake in progress into the new session.
void Device::Impl::handleResponse(const UdpBind::Datagram& d)
{
    if (!admitHandshake(d, msg::load32(d.data + msg::respSender)))
        return;
    Outbox out;
    {
        std::lock_guard lock(mu_);
        auto entry = indices_.find(msg::load32(d.data + msg::respReceiver));
        // An entry that already has a keypair belongs to a finished session, so a second copy of
        // the same response stops here.
        if (entry == indices_.end() || entry->second.keypair || !privateKey_)
            return;
        DevicePeer* peer = peerById(entry->second.peer);
        // The index must be that of the peer's latest initiation; a response to a superseded one
        // is ignored.
        if (!peer || peer->handshakeState != DevicePeer::HandshakeState::InitiationCreated ||
            peer->handshakeIndex != entry->first)
            return;
        Bytes32 priv = privateKey_->bytes();
        auto keys = Noise::consumeResponse(d.data, peer->handshake, priv, peer->presharedKey.bytes());
        Crypto::wipe(priv.data(), priv.size());
        if (!keys) {
            log.verbose(peerName(*peer) + " - Dropping an invalid handshake response");
            return;
        }
        const Time t = now();
        peer->handshakeState = DevicePeer::HandshakeState::None;
        auto kp = std::make_shared<Keypair>();
        kp->keys = *keys;
        keys->wipe();
        kp->created = t;
        kp->initiator = true;
        kp->localIndex = peer->handshakeIndex;
        kp->remoteIndex = msg::load32(d.data + msg::respSender);
        // The index from our initiation lives on as the session's local index, because the
        // responder addresses its data packets to it.
        entry->second.keypair = kp;

        peer->endpoint = d.source;
        log.verbose(peerName(*peer) + " - Received handshake response");
        peer->timers.anyAuthenticatedPacketTraversal(t, peer->persistentKeepalive);
        peer->timers.anyAuthenticatedPacketReceived();

        // The initiator uses the new session at once.
        if (peer->next) {
            // At most one older session is kept, for packets still on their way. A waiting next
            // session takes that place ahead of current, which is then dropped; otherwise current
            // itself moves to previous.
            dropKeypairLocked(peer->previous);
            peer->previous = std::move(peer->next);
            dropKeypairLocked(peer->current);
        } else {
            dropKeypairLocked(peer->previous);
            peer->previous = std::move(peer->current);
        }
        peer->current = kp;
        peer->sentLastMinuteHandshake = false;
        peer->timers.sessionDerived(t);
        peer->timers.handshakeComplete();
        peer->lastHandshake = clock->wall();
        peer->rxBytes += d.size;
        // The responder holds the new session back until it receives a packet on it. This
        // keepalive confirms the session even when there is no data to send.
        sendKeepaliveLocked(*peer, out);
    }
    deliver(out);
}

// The index may belong to a handshake in progress or to a session, since a cookie reply can answer
// our initiation as well as our response. The cookie is only stored with the peer here; nothing is
// sent again at once.
void Device::Impl::handleCookieReply(const UdpBind::Datagram& d)
{
    std::lock_guard lock(mu_);
    auto entry = indices_.find(msg::load32(d.data + msg::cookieReceiver));
    if (entry == indices_.end())
        return;
    DevicePeer* peer = peerById(entry->second.peer);
    if (!peer)
        return;
    if (peer->cookies.consumeReply({d.data, d.size}, now()))
        log.verbose(peerName(*peer) + " - Received a cookie reply");
    else
        log.verbose(peerName(*peer) + " - Dropping an invalid cookie reply");
}

// Takes mu_ twice, to find the session and later to update the peer, and decrypts in between
// without it, so receive threads do not hold each other up. The shared pointers keep the session
// and the peer alive meanwhile, even if they are dropped.
void Device::Impl::handleTransport(const UdpBind::Datagram& d)
{
    std::shared_ptr<Keypair> kp;
    std::shared_ptr<DevicePeer> peer;
    {
        std::lock_guard lock(mu_);
        auto entry = indices_.find(msg::load32(d.data + msg::dataReceiver));
        if (entry == indices_.end() || !entry->second.keypair)
            return;
        kp = entry->second.keypair;
        auto it = peers_.find(entry->second.peer);
        if (it == peers_.end())
            return;
        peer = it->second;
    }
    if (now() - kp->created >= PeerTimers::rejectAfterTime)
        return;
    const std::uint64_t counter = msg::load64(d.data + msg::dataCounter);
    if (counter >= ReplayFilter::rejectAfterMessages)
        return;
    std::uint8_t* body = d.data + msg::transportHeader;
    const std::size_t sealedSize = d.size - msg::transportHeader;
    if (!Crypto::open(body, kp->keys.receive, counter, {body, sealedSize}, {}))
        return; // garbage or a forgery: nothing changes
    {
        // The counter is recorded only after decryption has proved it genuine. Otherwise a forged
        // packet with a high counter could move the window and make real packets look old.
        std::lock_guard replayLock(kp->replayMutex);
        if (!kp->replay.validate(counter))
            return;
    }
    const std::size_t plainSize = sealedSize - Crypto::aeadTag;

    Outbox out;
    std::size_t innerSize = 0;
    {
        std::lock_guard lock(mu_);
        // The peer may have been removed while mu_ was free for decryption.
        if (!peerById(peer->id))
            return;
        const Time t = now();
        peer->endpoint = d.source; // roaming: answer where it came from
        peer->rxBytes += d.size;
        // A packet on next proves that the initiator has the keys. Packets staged while waiting
        // for a session can then go out.
        if (kp == peer->next) {
            // The initiator used the session we offered: it becomes current.
            dropKeypairLocked(peer->previous);
            peer->previous = std::move(peer->current);
            peer->current = std::move(peer->next);
            peer->timers.handshakeComplete();
            peer->lastHandshake = clock->wall();
            flushStagedLocked(*peer, out);
        }
        // Shortly before the session expires, the initiator renews it.
        Keypair* cur = peer->current.get();
        // Only the initiator renews, so that both ends do not start handshakes at once, and the
        // flag limits this to one attempt per session. The margin leaves time for the handshake
        // before the session is refused.
        if (cur && cur->initiator && !peer->sentLastMinuteHandshake &&
            t - cur->created >= PeerTimers::rejectAfterTime - PeerTimers::keepaliveTimeout - PeerTimers::rekeyTimeout) {
            peer->sentLastMinuteHandshake = true;
            sendInitiationLocked(*peer, false, out);
        }
        peer->timers.anyAuthenticatedPacketTraversal(t, peer->persistentKeepalive);
        peer->timers.anyAuthenticatedPacketReceived();
        if (plainSize == 0) {
            if (log.enabled(LogLevel::Verbose))
                log.verbose(peerName(*peer) + " - Receiving keepalive packet");
        } else {
            peer->timers.dataReceived(t);
            // The inner packet must be IP, and its source must be one the
            // peer may use.
            const std::uint8_t* p = body;
            const std::uint8_t* src = nullptr;
            std::size_t srcSize = 0;
            if (plainSize >= 20 && (p[0] >> 4) == 4) {
                // The length comes from the IP header, as the plaintext may end in padding: bytes
                // 0x05, 0x8C give 1420. IPv6 states only its payload, so 0x05, 0x64 (1380) plus
                // the 40-byte header gives 1420 as well.
                innerSize = static_cast<std::size_t>(p[2]) << 8 | p[3];
                src = p + 12;
                srcSize = 4;
            } else if (plainSize >= 40 && (p[0] >> 4) == 6) {
                innerSize = (static_cast<std::size_t>(p[4]) << 8 | p[5]) + 40;
                src = p + 8;
                srcSize = 16;
            }
            // The first test catches other versions and short packets, the others a stated length
            // beyond the plaintext or below the header's own size. An innerSize of 0 means nothing
            // is passed up, though the endpoint, counters and timers have already been updated.
            if (!src || innerSize > plainSize || innerSize < (srcSize == 4 ? 20u : 40u)) {
                log.verbose(peerName(*peer) + " - Dropping a packet that is not IP");
                innerSize = 0;
            } else if (allowedIps_.lookup(src, srcSize) != peer->id) {
                log.verbose(peerName(*peer) + " - Dropping a packet from a source outside its allowed IPs");
                innerSize = 0;
            }
        }
    }
    deliver(out);
    if (innerSize == 0)
        return;
    // The handler runs with neither mutex held, because it may call send(), which needs mu_.
    std::shared_ptr<const InboundHandler> handler;
    {
        std::lock_guard lock(inboundMutex);
        handler = inbound;
    }
    if (handler && *handler)
        (*handler)(std::span<const std::uint8_t>(body, innerSize));
}

// ---------------------------------------------------------------------------
// Timers

void Device::Impl::runTimerActionsLocked(DevicePeer& peer, Outbox& out)
{
    // Carries out what the peer's timers report as due. The datagrams are only collected in out,
    // for the caller to send after releasing mu_.
    for (PeerTimers::Action action : peer.timers.expire(now(), peer.persistentKeepalive)) {
        switch (action) {
        case PeerTimers::Action::RetryHandshake:
            log.verbose(peerName(peer) + " - Handshake did not complete after 5 seconds, retrying (try " +
                        std::to_string(peer.timers.attempts() + 1) + ")");
            sendInitiationLocked(peer, true, out);
            break;
        case PeerTimers::Action::GiveUp:
            log.verbose(peerName(peer) + " - Handshake did not complete after " +
                        std::to_string(PeerTimers::maxHandshakeAttempts + 2) + " attempts, giving up");
            // Packets held for a session that did not come about are discarded, not kept for a
            // later handshake.
            peer.staged.clear();
            break;
        case PeerTimers::Action::SendKeepalive:
        case PeerTimers::Action::PersistentKeepalive:
            sendKeepaliveLocked(peer, out);
            break;
        case PeerTimers::Action::NewHandshake:
            log.verbose(peerName(peer) + " - Retrying handshake because we stopped hearing back after 15 seconds");
            sendInitiationLocked(peer, false, out);
            break;
        case PeerTimers::Action::ZeroKeys:
            log.verbose(peerName(peer) + " - Removing all keys, since we haven't received a new one in 540 seconds");
            clearSessionsLocked(peer);
            break;
        }
    }
}

// Checks all peers about every 20 ms, so an action can run that much later than its due time, or
// more when mu_ is busy.
void Device::Impl::timerLoop()
{
    while (true) {
        {
            std::unique_lock lock(timerMutex_);
            // The condition is tested before waiting, so a stop requested during a pass ends the
            // loop without another 20 ms of sleep.
            timerWake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return timerStop_; });
            if (timerStop_)
                return;
        }
        Outbox out;
        {
            std::lock_guard lock(mu_);
            for (auto& [id, peer] : peers_)
                runTimerActionsLocked(*peer, out);
        }
        deliver(out);
    }
}

} // namespace wg
