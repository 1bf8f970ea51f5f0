#pragma once

#include "wgconf/Config.h"

#include <chrono>
#include <string>

namespace wg {

// Peer endpoint names through the system's resolver: addresses of both
// families, the first IPv4 one preferred (an IPv4-mapped result counts as
// IPv4), with a deadline.
class SystemResolver {
public:
    static constexpr std::chrono::seconds deadline{10};

    static ResolveResult resolve(const std::string& host);
    static ResolveResult resolve(const std::string& host, std::chrono::milliseconds timeout);

    // The first IPv4 address of the list (mapped ones unmapped), else the
    // first address; "keine Adresse" for an empty list.
    static ResolveResult pick(const std::vector<IpAddress>& addresses);
};

} // namespace wg
