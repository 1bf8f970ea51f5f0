#pragma once

#include "device/Crypto.h"

#include <chrono>
#include <mutex>

namespace wg {

// The responder's side of the cookie mechanism: checks the two macs of an
// incoming handshake message and, under load, answers with a cookie reply
// that binds the sender's address. Its secret changes every two minutes.
class CookieChecker {
public:
    static constexpr std::chrono::seconds refreshTime{120};

    // Keys derive from our own public key; an unset key makes every check fail.
    void init(const Bytes32& localPublic);

    // message is a whole initiation or response (its size tells which).
    bool checkMac1(ByteView message) const;
    bool checkMac2(ByteView message, ByteView source, std::chrono::nanoseconds now);
    // A 64-byte reply to the message, for the sender's index.
    std::array<std::uint8_t, 64> createReply(ByteView message, std::uint32_t receiverIndex, ByteView source,
                                             std::chrono::nanoseconds now);

private:
    Bytes16 cookieFor(ByteView source, std::chrono::nanoseconds now);

    mutable std::mutex mutex_; // guards the keys and the cookie secret below
    bool ready_ = false;
    Bytes32 mac1Key_{};
    Bytes32 encryptionKey_{};
    Bytes32 secret_{};
    std::chrono::nanoseconds secretSet_{};
    bool hasSecret_ = false;
};

} // namespace wg
