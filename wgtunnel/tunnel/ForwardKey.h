#pragma once

#include "wgconf/IpAddress.h"

#include <string>
#include <string_view>

namespace wg {

// Forwards are kept by their target: "tcp/" or "udp/", the target host, ":"
// and the port, the host in square brackets when it holds a ":".
class ForwardKey {
public:
    // An address literal is written in its canonical form (an IPv4-mapped
    // address as plain IPv4); a name stays as given, so a name and its
    // address are two forwards.
    static std::string tcp(std::string_view host, int port);
    static std::string udp(const IpAddress& address, int port);

    // host:port, or [host]:port when the host holds a ":".
    static std::string joinHostPort(std::string_view host, int port);
};

} // namespace wg
