#pragma once

#include "wgconf/IpAddress.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace wg {

class StackNetif;

// Looks up names through the tunnel: A and AAAA queries over the IP stack's
// UDP to the configured DNS servers, one server after the other until the
// deadline.
class DnsClient {
public:
    struct Result {
        std::vector<IpAddress> addresses; // IPv4 first, then IPv6
        std::string error; // set when there is no address
    };

    DnsClient(StackNetif& netif, std::vector<IpAddress> servers);

    // Blocks the calling thread (never a stack callback) until the answers
    // are in or the deadline has passed.
    Result lookup(std::string_view name, std::chrono::milliseconds deadline) const;

    // How long one server gets before the next one is asked.
    static constexpr std::chrono::milliseconds attemptTimeout{2000};

private:
    StackNetif& netif_;
    std::vector<IpAddress> servers_;
};

} // namespace wg
