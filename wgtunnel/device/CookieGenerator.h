#pragma once

#include "device/Crypto.h"

#include <chrono>

namespace wg {

// The sender's side of the cookie mechanism for one peer: writes mac1 (and
// mac2 while a fresh cookie from that peer is held) into outgoing handshake
// messages, and takes cookies from the peer's cookie replies. Not locked:
// its owner serialises the calls.
class CookieGenerator {
public:
    void init(const Bytes32& remotePublic);

    // Writes the two macs at the end of a whole initiation or response.
    void addMacs(std::span<std::uint8_t> message, std::chrono::nanoseconds now);
    // Takes the cookie of a 64-byte reply to the last message we sent.
    bool consumeReply(ByteView reply, std::chrono::nanoseconds now);

private:
    Bytes32 mac1Key_{};
    Bytes32 decryptionKey_{};
    Bytes16 lastMac1_{};
    bool hasLastMac1_ = false;
    Bytes16 cookie_{};
    std::chrono::nanoseconds cookieSet_{};
    bool hasCookie_ = false;
};

} // namespace wg
