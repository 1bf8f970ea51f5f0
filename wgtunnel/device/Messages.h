/*
 * Gives the byte offsets and sizes of the wire messages, and the helpers that read and write their
 * integers. Offsets count from the start of the message, and each field starts where the one
 * before it ends. The helpers check no length, so a caller must compare the message size with
 * these constants first.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace wg {

// Layout of the four message kinds on the wire (little-endian fields).
namespace msg {

constexpr std::uint32_t typeInitiation = 1;
constexpr std::uint32_t typeResponse = 2;
constexpr std::uint32_t typeCookieReply = 3;
constexpr std::uint32_t typeTransport = 4;

constexpr std::size_t initiationSize = 148;
constexpr std::size_t responseSize = 92;
constexpr std::size_t cookieReplySize = 64;
constexpr std::size_t transportHeader = 16;
// An empty payload still carries its 16-byte tag, so the shortest transport message is 32 bytes.
constexpr std::size_t transportMin = transportHeader + 16;

// Initiation
constexpr std::size_t initSender = 4;
constexpr std::size_t initEphemeral = 8;
constexpr std::size_t initStatic = 40; // 32 + tag
constexpr std::size_t initTimestamp = 88; // 12 + tag
// The timestamp field ends here: 88 + 12 + 16 = 116.
constexpr std::size_t initMac1 = 116;
constexpr std::size_t initMac2 = 132;

// Response
constexpr std::size_t respSender = 4;
constexpr std::size_t respReceiver = 8;
constexpr std::size_t respEphemeral = 12;
constexpr std::size_t respEmpty = 44; // tag only
constexpr std::size_t respMac1 = 60;
constexpr std::size_t respMac2 = 76;

// Cookie reply
constexpr std::size_t cookieReceiver = 4;
constexpr std::size_t cookieNonce = 8; // 24 bytes
constexpr std::size_t cookieSealed = 32; // 16 + tag

// Transport data
constexpr std::size_t dataReceiver = 4;
constexpr std::size_t dataCounter = 8;

inline std::uint32_t load32(const std::uint8_t* p)
{
    // The casts come before the shifts because a byte promoted to int could reach the sign bit
    // when shifted by 24.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t load64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(load32(p)) | static_cast<std::uint64_t>(load32(p + 4)) << 32;
}

inline void store32(std::uint8_t* p, std::uint32_t v)
{
    // Lowest byte first on any host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void store64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace msg
} // namespace wg
