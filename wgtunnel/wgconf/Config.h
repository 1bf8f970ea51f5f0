#pragma once

#include "wgconf/IpAddress.h"
#include "wgconf/Key.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wg {

struct Interface {
    Key PrivateKey;
    std::vector<IpPrefix> Addresses; // host bits as written
    std::vector<IpAddress> DNS;
    std::vector<std::string> DNSSearch; // DNS entries that are not addresses
    int MTU = 0; // 0: not given
    int ListenPort = 0; // 0: not given
};

struct Peer {
    Key PublicKey;
    Key PresharedKey;
    bool HasPresharedKey = false;
    std::vector<IpPrefix> AllowedIPs; // masked to their network
    std::string EndpointHost; // without square brackets
    std::uint16_t EndpointPort = 0;
    int PersistentKeepalive = 0; // seconds, 0: off

    // host:port, the host in square brackets when it holds a ":".
    std::string Endpoint() const;
};

// What the application shows of a configuration.
struct Summary {
    std::string Endpoint;
    std::vector<std::string> Addresses;
    std::vector<std::string> AllowedIPs;
    std::vector<std::string> DNS;
    std::vector<std::string> Warnings;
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
    wg::Interface Interface;
    std::vector<wg::Peer> Peers;
    std::vector<std::string> Warnings;

    wg::Summary Summary() const;
    // The device configuration text (set lines). Names among the endpoints
    // are resolved through the resolver, which may be empty.
    UapiResult UAPI(const Resolver& resolver) const;
    int MTUOrDefault() const { return Interface.MTU > 0 ? Interface.MTU : 1420; }
};

struct ParseError {
    int Line = 0; // 1-based; 0 for the file as a whole
    std::string Msg;

    // "Zeile %d: %s", or the message alone without a line.
    std::string Error() const;
};

} // namespace wg
