#pragma once

#include "tunnel/TunnelStatus.h"
#include "wgconf/IpAddress.h"

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wg {

// Reads the device's configuration text (the get lines of the configuration
// protocol): "key=value" lines, split at the first "=".
class DeviceText {
public:
    // The peers with their endpoint, traffic, keep-alive and handshake; the
    // handshake's age is measured against `now`.
    static std::vector<PeerStatus> peers(std::string_view text, std::chrono::system_clock::time_point now);

    // Public key (hex) → current endpoint, for the peers that have one
    // (an IPv4-mapped address taken as IPv4).
    static std::map<std::string, IpEndpoint> endpoints(std::string_view text);

    // Calls f(key, value) for every line holding a "=".
    template <typename F>
    static void forEachLine(std::string_view text, F&& f)
    {
        while (!text.empty()) {
            const auto nl = text.find('\n');
            const std::string_view line = text.substr(0, nl);
            text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
            const auto eq = line.find('=');
            if (eq != std::string_view::npos)
                f(line.substr(0, eq), line.substr(eq + 1));
        }
    }
};

} // namespace wg
