#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

namespace wg {

// The host sockets of the forwards: non-blocking, on 127.0.0.1 only.
class LoopbackSocket {
public:
    struct Bound {
        int fd = -1;
        std::uint16_t port = 0; // the port bound (the system's choice for 0)
        std::string error; // "listen tcp 127.0.0.1:<port>: <step>: <reason>"
    };

    // A TCP listener (SOCK_STREAM) or a UDP socket (SOCK_DGRAM) on the port.
    static Bound open(int type, int port);

    static sockaddr_in address(std::uint16_t port);
};

} // namespace wg
