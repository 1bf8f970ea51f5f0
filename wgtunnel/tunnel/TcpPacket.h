#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// What the stack's own TCP packets look like on the wire: the pieces of the
// IPv4/IPv6 and TCP headers the packet rewriters read.
namespace wg::tcp {

constexpr std::uint8_t protocol = 6;

constexpr std::uint8_t flagFin = 0x01;
constexpr std::uint8_t flagSyn = 0x02;
constexpr std::uint8_t flagRst = 0x04;
constexpr std::uint8_t flagAck = 0x10;

constexpr std::uint8_t optionEnd = 0;
constexpr std::uint8_t optionNop = 1;
constexpr std::uint8_t optionWindowScale = 3;
constexpr std::uint8_t optionSackPermitted = 4;
constexpr std::uint8_t optionSack = 5;

// Where the TCP header of an IPv4 or IPv6 packet starts (the stack adds no
// extension headers to TCP), or 0 when the packet is no TCP packet with room
// for a whole fixed header.
inline std::size_t headerOffset(std::span<const std::uint8_t> packet)
{
    if (packet.empty())
        return 0;
    std::size_t offset = 0;
    const int version = packet[0] >> 4;
    if (version == 4 && packet.size() >= 20) {
        offset = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
        if (packet[9] != protocol || offset < 20)
            return 0;
    } else if (version == 6 && packet.size() >= 40) {
        offset = 40;
        if (packet[6] != protocol)
            return 0;
    } else {
        return 0;
    }
    return packet.size() >= offset + 20 ? offset : 0;
}

} // namespace wg::tcp
