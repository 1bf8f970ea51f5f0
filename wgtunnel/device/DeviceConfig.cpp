// The device's configuration text: the set and get operations of the
// cross-platform configuration protocol, for the keys the tunnel uses.
#include "device/DeviceImpl.h"
#include "wgconf/Text.h"

namespace wg {

namespace {

// Accepts exactly "true" or "false". Any other text, such as "1" or "True", returns false and
// leaves out untouched, so callers test the result before they look at the value.
bool parseBool(std::string_view value, bool& out)
{
    if (value == "true") {
        out = true;
        return true;
    }
    if (value == "false") {
        out = false;
        return true;
    }
    return false;
}

} // namespace

// Reads the text line by line in two phases: device keys up to the first public_key line, peer
// keys from then on, with no way back. A listen_port line inside a peer's block is therefore an
// unknown peer key. Settings change as each line is read, while work on the sockets is only noted
// in rebind and out and done after the loop's lock is released.
std::optional<std::string> Device::Impl::ipcSet(std::string_view text)
{
    // Held to the end, since a port change replaces the threads in receivers_, which this mutex
    // guards. It is taken before mu_ here, so code that needs both must keep that order.
    std::lock_guard life(lifecycleMutex_);
    if (closed)
        return std::string("device closed");
    Outbox out;
    std::optional<std::string> error;
    bool rebind = false;
    {
        std::lock_guard lock(mu_);
        // The peer the following lines apply to; none before the first
        // public_key line or after a peer that is skipped.
        std::shared_ptr<DevicePeer> peer;
        bool inPeers = false;
        bool peerCreated = false;
        bool keepaliveOn = false;

        // Closes the current peer's block, at the next public_key line or at the end of the text.
        // The first keepalive waits until here so that an endpoint line which follows the interval
        // line in the same block is already applied.
        auto finishPeer = [&] {
            if (peer && keepaliveOn && isUp)
                sendKeepaliveLocked(*peer, out);
            peer.reset();
            peerCreated = false;
            keepaliveOn = false;
        };

        std::size_t start = 0;
        while (start < text.size() && !error) {
            // The last line may lack its line feed: it then runs to the end of the text, and start
            // moves to text.size() to end the loop.
            const auto lf = text.find('\n', start);
            const std::string_view line =
                text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
            start = lf == std::string_view::npos ? text.size() : lf + 1;
            if (line.empty())
                continue;
            const auto eq = line.find('=');
            if (eq == std::string_view::npos) {
                error = "invalid configuration line (no \"=\")";
                break;
            }
            const std::string_view key = line.substr(0, eq);
            const std::string_view value = line.substr(eq + 1);

            if (key == "public_key") {
                finishPeer();
                inPeers = true;
                auto pub = Key::fromHex(value);
                if (!pub) {
                    error = "invalid public key";
                    break;
                }
                // This compares against the private key in force at this point, which a
                // private_key line earlier in the same text may have just set. finishPeer has
                // already emptied peer, so the rest of the block is skipped.
                if (privateKey_ && Crypto::equal(pub->data(), publicKey_.data(), 32))
                    continue; // our own key: the lines that follow go nowhere
                if (DevicePeer* existing = findPeer(*pub)) {
                    peer = peers_.at(existing->id);
                } else {
                    peer = std::make_shared<DevicePeer>([this] { return randomJitter(); });
                    peer->id = nextPeerId_++;
                    peer->publicKey = *pub;
                    peer->cookies.init(pub->bytes());
                    // Without a private key precomputed stays zero, and a failed DH sets it back
                    // to zero. handleInitiation reads zero as "no usable secret" and refuses the
                    // peer's initiations.
                    if (privateKey_) {
                        Bytes32 priv = privateKey_->bytes();
                        Bytes32 remote = pub->bytes();
                        if (!Crypto::dh(peer->precomputed, priv, remote))
                            peer->precomputed.fill(0);
                        Crypto::wipe(priv.data(), priv.size());
                    }
                    peers_.emplace(peer->id, peer);
                    peerCreated = true;
                }
                continue;
            }

            if (!inPeers) {
                if (key == "private_key") {
                    auto priv = Key::fromHex(value);
                    if (!priv) {
                        error = "invalid private key";
                        break;
                    }
                    setPrivateKeyLocked(*priv);
                } else if (key == "listen_port") {
                    unsigned long port = 0;
                    if (!parseUnsigned(value, 65535, port)) {
                        error = "invalid listen port";
                        break;
                    }
                    if (listenPort_ != static_cast<int>(port)) {
                        listenPort_ = static_cast<int>(port);
                        rebind = isUp;
                    }
                } else if (key == "replace_peers") {
                    bool replace = false;
                    if (!parseBool(value, replace)) {
                        error = "invalid replace_peers value";
                        break;
                    }
                    if (replace) {
                        // The ids are copied first so that removing peers does not disturb the map
                        // while it is being walked.
                        std::vector<DevicePeer::Id> ids;
                        for (auto& [id, p] : peers_)
                            ids.push_back(id);
                        for (auto id : ids)
                            removePeerLocked(id);
                    }
                } else {
                    error = "invalid device key: " + quote(key);
                }
                continue;
            }

            // Peer keys.
            if (key == "update_only") {
                bool only = false;
                if (!parseBool(value, only)) {
                    error = "invalid update_only value";
                    break;
                }
                // Only a peer made by this block's public_key line is dropped, so update_only=true
                // changes nothing for a peer that existed before. Settings already read for the
                // new peer are lost with it, and the block's later lines are skipped.
                if (only && peerCreated) {
                    // Only existing peers are updated: drop the one just made.
                    removePeerLocked(peer->id);
                    peer.reset();
                    peerCreated = false;
                }
                continue;
            }
            // Skipped lines are not checked either: an unknown key or a malformed value in such a
            // block raises no error.
            if (!peer)
                continue; // a skipped peer's line
            if (key == "preshared_key") {
                auto psk = Key::fromHex(value);
                if (!psk) {
                    // Unlike the endpoint and allowed IP errors, this text does not quote the
                    // value, because the error is logged below and must not carry key material.
                    error = "invalid preshared key";
                    break;
                }
                peer->presharedKey = *psk;
            } else if (key == "endpoint") {
                auto endpoint = IpEndpoint::parse(value);
                if (!endpoint) {
                    error = "invalid endpoint " + quote(value);
                    break;
                }
                endpoint->address = endpoint->address.unmapped();
                peer->endpoint = *endpoint;
            } else if (key == "persistent_keepalive_interval") {
                unsigned long seconds = 0;
                if (!parseUnsigned(value, 65535, seconds)) {
                    error = "invalid persistent keepalive interval";
                    break;
                }
                // Only a change from off to on asks for a keepalive at once: 0 to 25 does, 25 to
                // 10 does not.
                keepaliveOn = peer->persistentKeepalive == 0 && seconds != 0;
                peer->persistentKeepalive = static_cast<int>(seconds);
            } else if (key == "replace_allowed_ips") {
                bool replace = false;
                if (!parseBool(value, replace)) {
                    error = "invalid replace_allowed_ips value";
                    break;
                }
                // This also removes prefixes added by earlier lines of the same block, so the line
                // has to come before the allowed_ip lines it is meant to make room for.
                if (replace)
                    allowedIps_.removePeer(peer->id);
            } else if (key == "allowed_ip") {
                auto prefix = IpPrefix::parse(value);
                if (!prefix) {
                    error = "invalid allowed IP " + quote(value);
                    break;
                }
                allowedIps_.insert(*prefix, peer->id);
            } else {
                error = "invalid peer key: " + quote(key);
            }
        }
        if (!error)
            finishPeer();
    }
    if (error)
        log.error("Configuration: " + *error);
    // This runs even when a later line failed, because the listen_port line before it stays
    // applied.
    if (rebind) {
        // A new listen port while up: re-open the sockets there.
        closeBind();
        std::optional<std::string> bindError;
        {
            // bindMutex_ is taken before mu_. A path that already holds mu_ must not wait for
            // bindMutex_, or the two could block each other for good.
            std::unique_lock bindLock(bindMutex_);
            std::lock_guard lock(mu_);
            bindError = bind_.open(static_cast<std::uint16_t>(listenPort_));
            // With listen_port=0 the system picks the port, so the real number is known only after
            // opening.
            boundPort = bind_.port();
        }
        if (!bindError) {
            for (int socket = 0; socket < 2; ++socket)
                if (bind_.has(socket))
                    receivers_.emplace_back([this, socket] { receiveLoop(socket); });
        } else if (!error) {
            // An error in the text takes precedence; a failed open is returned only when the lines
            // themselves were fine.
            error = bindError;
        }
    }
    // Sent after the sockets are re-opened, so that first keepalives leave from the new port.
    deliver(out);
    return error;
}

// Replaces whatever text held. Peers come out in the order of their ids, which are handed out in
// rising order, so a peer that is updated keeps its place.
std::optional<std::string> Device::Impl::ipcGet(std::string& text) const
{
    text.clear();
    std::lock_guard lock(mu_);
    const std::uint16_t port = boundPort.load();
    // The bound port wins over the configured one, which matters when the system picked it. While
    // the device is down the configured port is shown, and the line is left out when that is 0.
    const int shown = port != 0 ? port : listenPort_;
    if (shown != 0)
        text += "listen_port=" + std::to_string(shown) + "\n";
    for (const auto& [id, peer] : peers_) {
        text += "public_key=" + peer->publicKey.hex() + "\n";
        if (peer->endpoint)
            text += "endpoint=" + peer->endpoint->toString() + "\n";
        long long secs = 0;
        long long nsecs = 0;
        if (peer->lastHandshake) {
            // Splits the time into whole seconds and the rest: 1700000000.25 s gives 1700000000
            // and 250000000. A peer without a completed handshake shows 0 for both.
            const auto since = peer->lastHandshake->time_since_epoch();
            const auto s = std::chrono::duration_cast<std::chrono::seconds>(since);
            secs = s.count();
            nsecs = std::chrono::duration_cast<std::chrono::nanoseconds>(since - s).count();
        }
        text += "last_handshake_time_sec=" + std::to_string(secs) + "\n";
        text += "last_handshake_time_nsec=" + std::to_string(nsecs) + "\n";
        text += "tx_bytes=" + std::to_string(peer->txBytes.load()) + "\n";
        text += "rx_bytes=" + std::to_string(peer->rxBytes.load()) + "\n";
        text += "persistent_keepalive_interval=" + std::to_string(peer->persistentKeepalive) + "\n";
        for (const IpPrefix& prefix : allowedIps_.prefixesOf(id))
            text += "allowed_ip=" + prefix.toString() + "\n";
    }
    return std::nullopt;
}

} // namespace wg
