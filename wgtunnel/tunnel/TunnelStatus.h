#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wg {

// One peer as the device reports it.
struct PeerStatus {
    std::string publicKey; // 64 lower-case hex digits
    std::string endpoint; // empty without an endpoint
    std::int64_t lastHandshake = 0; // seconds since 1970, 0: none
    std::int64_t handshakeAgeSeconds = -1;
    std::int64_t rxBytes = 0;
    std::int64_t txBytes = 0;
    int keepaliveSeconds = 0;
};

struct Status {
    bool up = true;
    std::vector<PeerStatus> peers;
    std::int64_t forwardConnections = 0;
    std::int64_t forwardBytesUp = 0;
    std::int64_t forwardBytesDown = 0;
    std::int64_t udpDropped = 0;
};

// The outcome of re-resolving one peer's endpoint name.
struct EndpointUpdate {
    std::string host;
    std::string ip;
    bool changed = false;
};

} // namespace wg
