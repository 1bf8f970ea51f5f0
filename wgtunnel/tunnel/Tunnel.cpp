/*
 * Runs a WireGuard device on a user-space IP stack and opens local TCP and UDP ports whose traffic
 * goes through it. startConfig wires stack, DNS client, device and event loop together and hands
 * the tunnel out once the device is up. Forward calls check ports and target, then go through
 * lookup, which keeps one listener per key under mu_. Listener and relay callbacks reach the
 * tunnel through the shared Link, whose lock is taken before mu_, never after it. close() empties
 * the lists under mu_ but closes their entries without it, since the callbacks need that lock.
 */
#include "tunnel/Tunnel.h"

#include "tunnel/DeviceText.h"
#include "tunnel/ForwardKey.h"
#include "tunnel/TcpForward.h"
#include "tunnel/TcpRelay.h"
#include "tunnel/UdpForward.h"
#include "wgconf/ConfigParser.h"
#include "wgconf/Text.h"

#include <sodium.h>

namespace wg {
namespace {

// Prefixes of the two wrapped errors of a start.
constexpr std::string_view stackPrefix = "lwIP: ";
constexpr std::string_view setPrefix = "IpcSet: ";

std::mutex resolverMutex; // guards resolverSlot() and systemLookupSlot()

// The replacement resolver; empty when none is set.
wg::Resolver& resolverSlot()
{
    static wg::Resolver slot;
    return slot;
}

// The lookup under each new tunnel's system resolver; empty: getaddrinfo.
Tunnel::SystemLookup& systemLookupSlot()
{
    static Tunnel::SystemLookup slot;
    return slot;
}

std::string unresolvable(const std::string& host, const std::string& error)
{
    return "Endpoint " + quoteValue(host) + " nicht auflösbar: " + error;
}

// The endpoint lines of one peer for a set operation.
std::string endpointLines(const Peer& peer, const IpAddress& address)
{
    // update_only keeps the device from creating a peer for a key it does not have. An IPv4-mapped
    // address is written as plain IPv4.
    return "public_key=" + peer.publicKey.hex() +
           "\nupdate_only=true\nendpoint=" + IpEndpoint{address.unmapped(), peer.endpointPort}.toString() + "\n";
}

std::string badPort(int port)
{
    return "ungültiger Zielport " + std::to_string(port);
}
std::string badLocalPort(int port)
{
    return "ungültiger lokaler Port " + std::to_string(port);
}

} // namespace

void Tunnel::setResolver(wg::Resolver resolver)
{
    std::lock_guard lock(resolverMutex);
    resolverSlot() = std::move(resolver);
}

wg::Resolver Tunnel::resolver()
{
    std::lock_guard lock(resolverMutex);
    // Returns a copy, so a slow lookup runs without resolverMutex and does not hold up
    // setResolver.
    return resolverSlot();
}

void Tunnel::setSystemLookup(SystemLookup lookup)
{
    std::lock_guard lock(resolverMutex);
    systemLookupSlot() = std::move(lookup);
}

wg::Resolver Tunnel::endpointResolver()
{
    // Asked anew on each call, so a replacement set after the start takes effect at the next
    // rebind or reresolve.
    if (wg::Resolver replaced = resolver())
        return replaced;
    // Captures this: the returned function must not outlive the tunnel.
    return [this](const std::string& host) { return systemResolver_.resolve(host); };
}

Tunnel::SystemLookup Tunnel::systemLookup()
{
    std::lock_guard lock(resolverMutex);
    return systemLookupSlot();
}

Tunnel::Tunnel(Config config, const SystemLookup& lookup)
    : systemResolver_(lookup.lookup, lookup.deadline)
    , config_(std::move(config))
    , link_(std::make_shared<Link>())
{
    link_->tunnel = this;
}

Tunnel::~Tunnel()
{
    // Must come before link->mu is taken below: close() ends the listeners and relays, and their
    // callbacks may need that lock.
    close();
    {
        // Waits for a callback that is using the tunnel right now; later ones find null and leave
        // it alone.
        std::lock_guard lock(link_->mu);
        link_->tunnel = nullptr;
    }
    // Runs the tasks still posted (they only touch relays and counters)
    // while every member is alive.
    if (loop_)
        loop_->stop();
}

Tunnel::Started Tunnel::start(std::string_view text, LogLevel level)
{
    auto parsed = parseConfig(text);
    if (const auto* error = std::get_if<ParseError>(&parsed))
        return {nullptr, error->text()};
    return startConfig(std::move(std::get<Config>(parsed)), level);
}

Tunnel::Started Tunnel::startConfig(Config config, LogLevel level)
{
    // A keepalive of 0 becomes 25 seconds here, so 0 does not switch it off.
    for (auto& peer : config.peers) {
        if (peer.persistentKeepalive == 0)
            peer.persistentKeepalive = defaultKeepalive;
    }
    // Addresses and MTU are taken out before config is moved into the tunnel below.
    std::vector<IpAddress> addresses;
    for (const auto& prefix : config.interface.addresses)
        addresses.push_back(prefix.address().withoutZone());
    const int mtu = config.mtuOrDefault();

    std::shared_ptr<Tunnel> t(new Tunnel(std::move(config), systemLookup()));
    // The stack's callbacks hold a plain pointer: a shared one would make the tunnel own itself
    // through net_ and never be destroyed. They read dev_ at each call because the device is
    // created only after the stack.
    Tunnel* raw = t.get();
    auto created = StackNetif::create(
        addresses, mtu, [raw](std::span<const std::uint8_t> packet) { raw->dev_->send(packet); },
        [raw](std::span<const std::span<const std::uint8_t>> packets) { raw->dev_->sendBatch(packets); });
    if (!created.netif)
        return {nullptr, std::string(stackPrefix) + created.error};
    t->net_ = std::move(created.netif);
    t->dns_ = std::make_unique<DnsClient>(*t->net_, t->config_.interface.dns);

    Device::Options options;
    options.mtu = mtu;
    options.logLevel = level;
    t->dev_ = std::make_unique<Device>(options);
    // A burst of decrypted packets enters the stack under one lock.
    t->dev_->setInboundHandler([net = t->net_.get()](std::span<const std::uint8_t> packet) { net->queueInput(packet); },
                               [net = t->net_.get()] { net->flushInput(); });

    // Once fail returns, t is the last reference, and its destructor runs close(), which calls
    // remove() and the device's close() again. Both have to bear a second call.
    auto fail = [&t](std::string error) -> Started {
        t->dev_->close();
        t->net_->remove();
        return {nullptr, std::move(error)};
    };
    UapiResult uapi = t->config_.uapi(t->endpointResolver());
    if (!uapi.error.empty())
        return fail(uapi.error);
    // Keys, peers and endpoints are set before the device goes up; uapi.text is wiped when this
    // returns, whatever the outcome.
    if (auto error = t->setOnDevice(uapi.text))
        return fail(*error);
    if (auto error = t->dev_->up())
        return fail("Up: " + *error);
    // The device keeps its own copy; the tunnel needs only the public keys.
    t->config_.interface.privateKey = Key();
    for (auto& peer : t->config_.peers)
        peer.presharedKey = Key();

    // The caller does not have the tunnel yet, so no forward can be using these members while they
    // are set without mu_.
    t->loop_ = std::make_unique<EventLoop>();
    t->now_ = [] { return std::chrono::steady_clock::now(); };
    DnsClient* dns = t->dns_.get();
    t->lookupHost_ = [dns](std::string_view name, std::chrono::milliseconds deadline) {
        return dns->lookup(name, deadline);
    };
    return {t, {}};
}

// Takes the text by reference because it overwrites it, on success and on failure alike; callers
// must not read it afterwards. sodium_memzero is used since a plain memset before the string dies
// could be optimised away.
std::optional<std::string> Tunnel::setOnDevice(std::string& text)
{
    auto error = dev_->ipcSet(text);
    // The text holds the private and preshared keys.
    sodium_memzero(text.data(), text.size());
    if (error)
        return std::string(setPrefix) + *error;
    return std::nullopt;
}

// True when the AllowedIPs of at least one peer cover the address; it does not tell which peer.
// Mapped IPv4 addresses are unwrapped first so that they match IPv4 prefixes, and the zone is
// dropped for the comparison.
bool Tunnel::allowed(const IpAddress& address) const
{
    const IpAddress a = address.unmapped().withoutZone();
    for (const auto& peer : config_.peers) {
        for (const auto& prefix : peer.allowedIps) {
            if (prefix.contains(a))
                return true;
        }
    }
    return false;
}

// An IP literal is decided without DNS. For a name, the first answer inside AllowedIPs wins: with
// two answers of which only the second is covered, the second is taken. The lookup may block for
// up to targetLookupTimeout, so call this without mu_.
Tunnel::Target Tunnel::target(std::string_view host) const
{
    if (const auto literal = IpAddress::parse(host)) {
        const IpAddress a = literal->unmapped();
        if (allowed(a))
            return {a.withoutZone(), {}};
        return {std::nullopt, "Ziel " + a.toString() + " liegt nicht in AllowedIPs"};
    }
    const auto found = lookupHost_(host, targetLookupTimeout);
    // An error beside usable addresses is ignored. No addresses and no error falls through to the
    // AllowedIPs message at the end.
    if (!found.error.empty() && found.addresses.empty())
        return {std::nullopt, "Ziel " + quote(host) + " nicht auflösbar: " + found.error};
    for (const auto& a : found.addresses) {
        if (allowed(a))
            return {a.unmapped().withoutZone(), {}};
    }
    return {std::nullopt, "Ziel " + quote(host) + " liegt nicht in AllowedIPs"};
}

// Returns the port already open for the key, or has make open one. make runs with mu_ held: it may
// change the guarded members directly but must not lock mu_ itself. Two threads asking for the
// same key therefore get one listener, the second waiting for the first.
Tunnel::PortResult Tunnel::lookup(const std::string& key, const Make& make)
{
    std::lock_guard lock(mu_);
    // Checked under the same lock that stores the listener: either close() finds the new listener
    // in the list, or this call sees closed_.
    if (closed_)
        return {0, "Tunnel geschlossen"};
    if (const auto it = byRemote_.find(key); it != byRemote_.end())
        return {it->second, {}};
    std::vector<std::shared_ptr<Closable>> opened;
    PortResult made = make(opened);
    if (!made.error.empty())
        return made;
    // Reached only on success, so a failed attempt leaves no entry and the same key can be tried
    // again.
    byRemote_[key] = made.port;
    listeners_.insert(listeners_.end(), opened.begin(), opened.end());
    return made;
}

// localPort counts only for the first forward to a target. If that one got port 40000, a later
// call for the same target with localPort 5000 returns 40000.
Tunnel::PortResult Tunnel::addForward(int localPort, std::string_view host, int remotePort)
{
    if (remotePort < 1 || remotePort > 65535)
        return {0, badPort(remotePort)};
    if (localPort < 0 || localPort > 65535)
        return {0, badLocalPort(localPort)};
    const std::string key = ForwardKey::tcp(host, remotePort);
    {
        // Spares a known target the name lookup. The lock is released before target() because that
        // may block for seconds, so lookup() has to repeat both checks.
        std::lock_guard lock(mu_);
        if (closed_)
            return {0, "Tunnel geschlossen"};
        if (const auto it = byRemote_.find(key); it != byRemote_.end())
            return {it->second, {}};
    }
    const Target t = target(host);
    if (!t.address)
        return {0, t.error};
    const IpEndpoint remote{*t.address, static_cast<std::uint16_t>(remotePort)};
    return lookup(key, [&](std::vector<std::shared_ptr<Closable>>& opened) -> PortResult {
        // The callback must dispose of fd on both paths: startRelay takes it over, or it is closed
        // here. It owns the Link, not the tunnel, and holding link->mu throughout makes the
        // destructor wait for startRelay.
        auto listener = TcpForward::listen(*loop_, stats_, localPort, [link = link_, remote](int fd) {
            std::lock_guard lock(link->mu);
            if (link->tunnel)
                link->tunnel->startRelay(fd, remote);
            else
                ::close(fd);
        });
        if (!listener.forward)
            return {0, listener.error};
        opened.push_back(listener.forward);
        return {listener.forward->port(), {}};
    });
}

// A relay enters relays_ when it starts dialling and also active_ once connected; its end removes
// it from both. Called with link->mu held.
void Tunnel::startRelay(int fd, const IpEndpoint& remote)
{
    TcpRelay::Hooks hooks;
    hooks.connected = [link = link_](const std::shared_ptr<TcpRelay>& relay) {
        std::lock_guard linked(link->mu);
        Tunnel* self = link->tunnel;
        if (!self)
            return false;
        {
            // closed_ is tested in the same locked section as the insert, so no relay is added to
            // active_ after close() has emptied it.
            std::lock_guard lock(self->mu_);
            if (self->closed_)
                return false;
            self->active_.insert(relay);
        }
        // Counts connections that reached the target, not attempts to dial.
        ++self->stats_.conns;
        return true;
    };
    hooks.ended = [link = link_](const std::shared_ptr<TcpRelay>& relay) {
        std::lock_guard linked(link->mu);
        if (Tunnel* self = link->tunnel) {
            std::lock_guard lock(self->mu_);
            // Either erase may find nothing, as after resetConnections or close() took the relay
            // out first.
            self->active_.erase(relay);
            self->relays_.erase(relay);
        }
    };
    std::lock_guard lock(mu_);
    // A connection can be accepted while close() is under way. No relay has taken fd yet, so it is
    // closed here.
    if (closed_) {
        ::close(fd);
        return;
    }
    // mu_ and link->mu are both held and neither is recursive, so start must not call a hook on
    // this thread before it returns. A hook on another thread waits until the relay is in relays_.
    relays_.insert(TcpRelay::start(*loop_, *net_, stats_, fd, remote, std::move(hooks)));
}

Tunnel::PortResult Tunnel::addUdpForward(int localPort, std::string_view ip, int remotePort)
{
    if (remotePort < 1 || remotePort > 65535)
        return {0, badPort(remotePort)};
    if (localPort < 0 || localPort > 65535)
        return {0, badLocalPort(localPort)};
    const auto parsed = IpAddress::parse(ip);
    if (!parsed)
        return {0, "UDP-Ziel muss IP sein: " + quote(ip) + " ist keine IP-Adresse"};
    const IpAddress address = parsed->unmapped();
    if (!allowed(address))
        return {0, "Ziel " + address.toString() + " liegt nicht in AllowedIPs"};
    const IpEndpoint remote{address.withoutZone(), static_cast<std::uint16_t>(remotePort)};
    // Runs under mu_, which guards udpLocks_. UdpForward::open takes the lwIP core lock inside it,
    // so code holding the core lock must not wait for mu_.
    return lookup(ForwardKey::udp(address, remotePort), [&](std::vector<std::shared_ptr<Closable>>& opened) {
        auto forward = UdpForward::open(*loop_, *net_, stats_, localPort, remote, now_);
        if (!forward.forward)
            return PortResult{0, forward.error};
        // Keyed by the port really bound, which differs from localPort when that is 0;
        // releaseUdpForward expects this port.
        udpLocks_[forward.forward->port()] = forward.forward->lock();
        opened.push_back(forward.forward);
        return PortResult{forward.forward->port(), {}};
    });
}

// Frees the forward's sender, not its port: the socket stays open and another sender can take over
// at once instead of waiting for the owner's idle time.
std::optional<std::string> Tunnel::releaseUdpForward(int localPort)
{
    std::shared_ptr<UdpLock> lock;
    {
        std::lock_guard guard(mu_);
        if (closed_)
            return "Tunnel geschlossen";
        if (const auto it = udpLocks_.find(localPort); it != udpLocks_.end())
            lock = it->second;
    }
    if (!lock)
        return "keine UDP-Weiterleitung auf Port " + std::to_string(localPort);
    lock->clear();
    return std::nullopt;
}

// Only connected relays are taken; those still dialling stay in relays_ and go on. With three
// connected and one dialling it returns 3 and relayCount() falls to 1.
int Tunnel::resetConnections()
{
    std::set<std::shared_ptr<TcpRelay>> taken;
    std::vector<std::shared_ptr<UdpLock>> locks;
    {
        std::lock_guard lock(mu_);
        taken.swap(active_);
        for (const auto& relay : taken)
            relays_.erase(relay);
        for (const auto& [port, udpLock] : udpLocks_)
            locks.push_back(udpLock);
    }
    // Closed without mu_, which the ended hook locks.
    for (const auto& relay : taken)
        relay->close();
    for (const auto& udpLock : locks)
        udpLock->clear();
    return static_cast<int>(taken.size());
}

std::optional<std::string> Tunnel::rebind()
{
    std::string text;
    // All endpoints are resolved before the device is touched, so one name that fails leaves every
    // peer as it was. config_ does not change after the start and is read without mu_.
    const wg::Resolver resolve = endpointResolver();
    for (const auto& peer : config_.peers) {
        std::optional<IpAddress> address = IpAddress::parse(peer.endpointHost);
        if (!address) {
            const ResolveResult r = resolve(peer.endpointHost);
            if (!r.address)
                return unresolvable(peer.endpointHost, r.error);
            address = r.address;
        }
        text += endpointLines(peer, *address);
    }
    if (auto error = setOnDevice(text))
        return error;
    return dev_->bindUpdate();
}

Tunnel::Reresolved Tunnel::reresolve()
{
    std::string current;
    if (auto error = dev_->ipcGet(current))
        return {{}, *error};
    const auto endpoints = DeviceText::endpoints(current);
    Reresolved out;
    std::string text;
    const wg::Resolver resolve = endpointResolver();
    for (const auto& peer : config_.peers) {
        // An endpoint given as an IP address has nothing to resolve and gets no entry in updates.
        if (IpAddress::parse(peer.endpointHost))
            continue;
        const ResolveResult r = resolve(peer.endpointHost);
        if (!r.address) {
            // Ends the run before anything is sent to the device; updates then holds just the
            // peers handled so far.
            out.error = unresolvable(peer.endpointHost, r.error);
            return out;
        }
        const IpAddress address = r.address->unmapped();
        const auto it = endpoints.find(peer.publicKey.hex());
        // Compared with what the device uses now, port included. If the peer has roamed to another
        // port, the same resolved address still counts as changed and the configured port is set
        // again.
        const bool changed = it == endpoints.end() || !(it->second == IpEndpoint{address, peer.endpointPort});
        out.updates.push_back({peer.endpointHost, address.toString(), changed});
        if (changed)
            text += endpointLines(peer, address);
    }
    if (!text.empty()) {
        if (auto error = setOnDevice(text))
            out.error = *error;
    }
    return out;
}

Tunnel::StatusResult Tunnel::status()
{
    StatusResult out;
    out.status.up = true;
    // The counters are filled in before the device is asked, so they are valid even when error is
    // set and peers is empty.
    out.status.forwardConnections = stats_.conns;
    out.status.forwardBytesUp = stats_.bytesUp;
    out.status.forwardBytesDown = stats_.bytesDown;
    out.status.udpDropped = stats_.udpForeignDropped;
    std::string text;
    if (auto error = dev_->ipcGet(text)) {
        out.error = *error;
        return out;
    }
    out.status.peers = DeviceText::peers(text, std::chrono::system_clock::now());
    return out;
}

void Tunnel::close()
{
    std::vector<std::shared_ptr<Closable>> listeners;
    std::set<std::shared_ptr<TcpRelay>> relays;
    {
        std::lock_guard lock(mu_);
        // A second call, such as the destructor's after an explicit close(), returns at once
        // without waiting for a first one still running.
        if (closed_)
            return;
        closed_ = true;
        listeners.swap(listeners_);
        relays.swap(relays_);
        // The set merges both lists, so a relay present in each is closed once.
        relays.insert(active_.begin(), active_.end());
        active_.clear();
    }
    // Listeners go before relays so that no new connections come in meanwhile.
    for (const auto& listener : listeners)
        listener->close();
    for (const auto& relay : relays)
        relay->close();
    // The stack's interface goes first, so nothing more is sent to the
    // device while it closes.
    if (net_)
        net_->remove();
    // Null when the start failed at the stack and the destructor got here.
    if (dev_)
        dev_->close();
}

std::size_t Tunnel::relayCount() const
{
    std::lock_guard lock(mu_);
    return relays_.size();
}

} // namespace wg
