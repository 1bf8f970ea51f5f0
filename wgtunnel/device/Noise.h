#pragma once

#include "device/Crypto.h"

#include <array>
#include <chrono>
#include <optional>

namespace wg {

using Timestamp = std::array<std::uint8_t, 12>;

// The session keys a completed handshake gives one side.
struct SessionKeys {
    Bytes32 send{};
    Bytes32 receive{};
    void wipe();
};

// The Noise_IKpsk2 handshake of the protocol, as pure steps over explicit
// state. The macs are not touched here (see CookieGenerator).
class Noise {
public:
    // Handshake state carried between the steps of one side.
    struct State {
        Bytes32 hash{};
        Bytes32 chainKey{};
        Bytes32 ephemeralPrivate{}; // own ephemeral (initiator, until the response)
        Bytes32 remoteEphemeral{}; // the other side's ephemeral (responder)
        void wipe();
    };

    struct ConsumedInitiation {
        State state;
        Bytes32 remoteStatic{};
        Timestamp timestamp{};
        std::uint32_t senderIndex = 0;
    };

    // A TAI64N timestamp of the wall clock, its sub-second part coarsened.
    static Timestamp timestamp(std::chrono::system_clock::time_point now);

    // Fills bytes 0..116 of a 148-byte initiation; precomputedStatic is
    // DH(local static, remote static).
    static State createInitiation(std::uint8_t* message, const Bytes32& localPublic, const Bytes32& remotePublic,
                                  const Bytes32& precomputedStatic, std::uint32_t senderIndex,
                                  const Timestamp& timestamp);

    // Opens the encrypted parts of an initiation addressed to us.
    static std::optional<ConsumedInitiation> consumeInitiation(const std::uint8_t* message, const Bytes32& localPrivate,
                                                               const Bytes32& localPublic);

    // Fills bytes 0..60 of a 92-byte response and gives the responder's keys.
    static SessionKeys createResponse(std::uint8_t* message, State& state, const Bytes32& remoteStatic,
                                      const Bytes32& presharedKey, std::uint32_t senderIndex,
                                      std::uint32_t receiverIndex);

    // Opens a response to our initiation and gives the initiator's keys.
    static std::optional<SessionKeys> consumeResponse(const std::uint8_t* message, State& state,
                                                      const Bytes32& localPrivate, const Bytes32& presharedKey);
};

} // namespace wg
