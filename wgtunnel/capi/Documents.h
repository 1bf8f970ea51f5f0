#pragma once

#include "tunnel/TunnelStatus.h"
#include "wgconf/ConfigParser.h"

#include <string>
#include <string_view>
#include <vector>

namespace wg {

// The JSON documents of the C interface, compact, keys in their fixed order.
class Documents {
public:
    // {"error":…,"ok":false} or {"ok":true,"summary":{…}}
    static std::string parse(const ParseResult& result);
    // {"error":…,"updates":[…]}, "error" only when there is one.
    static std::string reresolve(const std::vector<EndpointUpdate>& updates, std::string_view error);
    // {"up":true,"peers":[…],"forwardConnections":…,…}
    static std::string status(const Status& status);
    // {"error":…,"up":true} after a failed status read.
    static std::string statusError(std::string_view error);
    // Without a tunnel.
    static constexpr std::string_view down = R"({"up":false})";
};

} // namespace wg
