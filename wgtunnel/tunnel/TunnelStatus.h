#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wg {

// One peer as the device reports it.
struct PeerStatus {
    std::string PublicKey; // 64 lower-case hex digits
    std::string Endpoint; // empty without an endpoint
    std::int64_t LastHandshake = 0; // seconds since 1970, 0: none
    std::int64_t HandshakeAgeS = -1;
    std::int64_t RxBytes = 0;
    std::int64_t TxBytes = 0;
    int KeepaliveSecs = 0;
};

struct Status {
    bool Up = true;
    std::vector<PeerStatus> Peers;
    std::int64_t FwdConns = 0;
    std::int64_t FwdBytesUp = 0;
    std::int64_t FwdBytesDown = 0;
    std::int64_t UDPDropped = 0;
};

// The outcome of re-resolving one peer's endpoint name.
struct EndpointUpdate {
    std::string Host;
    std::string IP;
    bool Changed = false;
};

} // namespace wg
