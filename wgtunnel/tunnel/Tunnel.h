#pragma once

#include "device/Device.h"
#include "device/Logger.h"
#include "tunnel/Closable.h"
#include "tunnel/DnsClient.h"
#include "tunnel/EventLoop.h"
#include "tunnel/ForwardStats.h"
#include "tunnel/StackNetif.h"
#include "tunnel/SystemResolver.h"
#include "tunnel/TunnelStatus.h"
#include "tunnel/UdpLock.h"
#include "wgconf/Config.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wg {

class TcpRelay;

// One WireGuard client tunnel inside the process: our WireGuard device on a
// user-space IP stack, reached only through local forwards on 127.0.0.1.
// Every method may be called from any thread; the forwards' traffic runs on
// the tunnel's event loop and the stack's threads beside the callers.
class Tunnel {
public:
    struct Started {
        std::shared_ptr<Tunnel> tunnel;
        std::string error; // set when tunnel is empty
    };
    struct PortResult {
        int port = 0;
        std::string error; // set on failure
    };
    struct Reresolved {
        std::vector<EndpointUpdate> updates;
        std::string error;
    };
    struct StatusResult {
        wg::Status status;
        std::string error;
    };

    static constexpr int defaultKeepalive = 25;
    static constexpr std::chrono::seconds targetLookupTimeout{5};

    // Parses the configuration text (its ParseError text is returned as is)
    // and starts the tunnel.
    static Started start(std::string_view text, LogLevel level);
    static Started startConfig(Config config, LogLevel level);

    // Replaces the resolver for peer endpoint names for all tunnels of the
    // process; an empty one brings back each tunnel's system resolver.
    static void setResolver(wg::Resolver resolver);
    // The replacement; empty when none is set.
    static wg::Resolver resolver();
    // The blocking lookup under a tunnel's system resolver and its
    // deadline; an empty lookup is getaddrinfo.
    struct SystemLookup {
        SystemResolver::Lookup lookup;
        std::chrono::milliseconds deadline = SystemResolver::deadline;
    };
    // Replaces it for every tunnel started from now on (tests); the default
    // brings back getaddrinfo and its deadline.
    static void setSystemLookup(SystemLookup lookup);

    ~Tunnel();
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    // A TCP forward from 127.0.0.1:localPort (0: any) to host:remotePort
    // inside the tunnel; the port of an existing forward to the same target.
    PortResult addForward(int localPort, std::string_view host, int remotePort);
    PortResult addUdpForward(int localPort, std::string_view ip, int remotePort);
    std::optional<std::string> releaseUdpForward(int localPort);
    // Closes every relayed TCP connection and frees every UDP forward's
    // sender; returns the number of connections closed.
    int resetConnections();
    // Sets every peer's endpoint again and re-opens the host sockets.
    std::optional<std::string> rebind();
    Reresolved reresolve();
    StatusResult status();
    void close();

    // Relays dialling or running now (for the tests).
    std::size_t relayCount() const;
    std::int64_t tcpForeignRefused() const { return stats_.tcpForeignRefused; }

private:
    struct Target {
        std::optional<IpAddress> address;
        std::string error;
    };
    using Make = std::function<PortResult(std::vector<std::shared_ptr<Closable>>& opened)>;

    // How the loop's callbacks reach the tunnel: cut (under its lock) by the
    // destructor, so a callback never runs on a tunnel being destroyed and
    // never holds the last reference to it.
    struct Link {
        std::mutex mu; // guards tunnel, and is held while a callback uses it
        Tunnel* tunnel = nullptr;
    };

    static SystemLookup systemLookup();

    Tunnel(Config config, const SystemLookup& lookup);

    bool allowed(const IpAddress& address) const;
    Target target(std::string_view host) const;
    PortResult lookup(const std::string& key, const Make& make);
    void startRelay(int fd, const IpEndpoint& remote);
    std::optional<std::string> setOnDevice(std::string& text);
    // The replacement resolver, else this tunnel's system resolver.
    wg::Resolver endpointResolver();

    // Its lookups still running when the tunnel goes (a start that timed
    // out) are left to their owner, which joins them when they end.
    SystemResolver systemResolver_;
    Config config_;
    std::shared_ptr<Link> link_;
    ForwardStats stats_;
    std::unique_ptr<EventLoop> loop_;
    std::unique_ptr<StackNetif> net_;
    std::unique_ptr<Device> dev_;
    std::unique_ptr<DnsClient> dns_;

    // Guards the forwards and relays below and closed_; never held while
    // the loop or the stack runs a relay's work.
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<Closable>> listeners_;
    std::map<std::string, int> byRemote_;
    std::set<std::shared_ptr<TcpRelay>> active_;
    std::set<std::shared_ptr<TcpRelay>> relays_; // every relay, dialling ones too
    std::map<int, std::shared_ptr<UdpLock>> udpLocks_;
    bool closed_ = false;

    UdpLock::Clock now_;
    std::function<DnsClient::Result(std::string_view name, std::chrono::milliseconds deadline)> lookupHost_;
};

} // namespace wg
