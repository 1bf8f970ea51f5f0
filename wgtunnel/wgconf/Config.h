#pragma once

#include "wgconf/IpAddress.h"
#include "wgconf/Key.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wg {

struct Interface {
    Key privateKey;
    std::vector<IpPrefix> addresses; // host bits as written
    std::vector<IpAddress> dns;
    std::vector<std::string> dnsSearch; // DNS entries that are not addresses
    int mtu = 0; // 0: not given
    int listenPort = 0; // 0: not given
};

struct Peer {
    Key publicKey;
    Key presharedKey;
    bool hasPresharedKey = false;
    std::vector<IpPrefix> allowedIps; // masked to their network
    std::string endpointHost; // without square brackets
    std::uint16_t endpointPort = 0;
    int persistentKeepalive = 0; // seconds, 0: off

    // host:port, the host in square brackets when it holds a ":".
    std::string endpoint() const;
};

// What the application shows of a configuration.
struct Summary {
    std::string endpoint;
    std::vector<std::string> addresses;
    std::vector<std::string> allowedIps;
    std::vector<std::string> dns;
    std::vector<std::string> warnings;
};

// Host name to one IP address, or an error text.
struct ResolveResult {
    std::optional<IpAddress> address;
    std::string error;
};
using Resolver = std::function<ResolveResult(const std::string& host)>;

struct UapiResult {
    std::string text; // empty on error
    std::string error; // empty on success
};

struct Config {
    wg::Interface interface;
    std::vector<wg::Peer> peers;
    std::vector<std::string> warnings;

    wg::Summary summary() const;
    // The device configuration text (set lines). Names among the endpoints
    // are resolved through the resolver, which may be empty.
    UapiResult uapi(const Resolver& resolver) const;
    int mtuOrDefault() const { return interface.mtu > 0 ? interface.mtu : 1420; }
};

struct ParseError {
    int line = 0; // 1-based; 0 for the file as a whole
    std::string message;

    // "Zeile %d: %s", or the message alone without a line.
    std::string text() const;
};

} // namespace wg
