/*
 * Edits the IP stack's outbound TCP packets so that the peer learns which data arrived beyond a
 * gap. A SYN gets the SACK-permitted option; for an acknowledgement without data, the sending
 * connection is looked up by its addresses and ports and its out-of-order queue is turned into
 * sequence ranges for a SACK option. Both paths first parse the packet into a Layout and end in
 * insertOptions, which grows the packet and recomputes its checksums. Nothing is kept between
 * packets, but the lookup walks the stack's live connection list, so the core lock must be held. A
 * packet that doesn't qualify is left untouched and reported as false.
 */
#include "tunnel/TcpSack.h"

#include "tunnel/LwipHeaders.h"
#include "tunnel/TcpPacket.h"

extern "C" {
#include <lwip/priv/tcp_priv.h>
}

#include <algorithm>
#include <cstring>

namespace wg {
namespace {

// Where the parts of an IPv4 or IPv6 TCP packet lie (no extension headers:
// the stack adds none to TCP).
struct Layout {
    bool v6 = false;
    std::size_t ipHeader = 0; // where the TCP header starts
    std::size_t tcpHeader = 0; // its length with options
    std::size_t total = 0; // IP's own length of the packet
};

// Fills `out` and checks what the later code indexes by. `out` may be partly written on false, so
// use it only after true.
bool layoutOf(std::span<const std::uint8_t> packet, Layout& out)
{
    out.ipHeader = tcp::headerOffset(packet);
    if (out.ipHeader == 0)
        return false;
    out.v6 = (packet[0] >> 4) == 6;
    out.total = out.v6 ? 40 + static_cast<std::size_t>(packet[4] << 8 | packet[5])
                       : static_cast<std::size_t>(packet[2] << 8 | packet[3]);
    // Insertion and checksums take the vector's size as the packet's length, so a truncated packet
    // or one with trailing bytes is refused.
    if (out.total != packet.size())
        return false;
    // The upper four bits count 32-bit words: 5 means a bare 20-byte header, 15 the largest of 60.
    out.tcpHeader = static_cast<std::size_t>(packet[out.ipHeader + 12] >> 4) * 4;
    return out.tcpHeader >= 20 && out.ipHeader + out.tcpHeader <= packet.size();
}

// True when the options hold `kind`, or end early (an option added after
// an end-of-list option would be ignored), or are malformed.
bool optionsBar(std::span<const std::uint8_t> options, std::uint8_t kind)
{
    for (std::size_t i = 0; i < options.size();) {
        if (options[i] == tcp::optionEnd || options[i] == kind)
            return true;
        if (options[i] == tcp::optionNop) {
            ++i;
            continue;
        }
        // A length covers its own kind and length bytes, so it is at least 2; a zero would keep
        // this loop from advancing.
        if (i + 1 >= options.size() || options[i + 1] < 2)
            return true;
        i += options[i + 1];
    }
    return false;
}

// Adds big-endian 16-bit words to a running sum without folding the carries; an odd last byte
// counts as the high half of a word. A 64 KiB packet stays below 2^32, so no carry is lost.
std::uint32_t sackSum16(const std::uint8_t* data, std::size_t size, std::uint32_t sum)
{
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size & 1)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    return sum;
}

// Folds the carries back in and complements: 0x2fffe becomes 0xfffe + 2 = 0x10000, then 1, giving
// 0xfffe. The loop is needed because the first fold can carry again.
std::uint16_t fold(std::uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Inserts `options` (whole words) after the TCP header's options and mends
// the lengths and checksums. False when the header has no room.
bool insertOptions(std::vector<std::uint8_t>& packet, const Layout& at, std::span<const std::uint8_t> options)
{
    // Checked before anything is written, so a refusal leaves the packet intact. A 20-byte header
    // takes four SACK blocks (20 + 36 = 56), while one of 28 bytes would reach 64.
    if (at.tcpHeader + options.size() > 60 || at.total + options.size() > 0xffff)
        return false;
    const auto where = static_cast<std::ptrdiff_t>(at.ipHeader + at.tcpHeader);
    packet.insert(packet.begin() + where, options.begin(), options.end());
    const std::size_t total = packet.size();
    // Taken only after the insertion, which may move the vector's storage.
    std::uint8_t* tcp = packet.data() + at.ipHeader;
    tcp[12] = static_cast<std::uint8_t>(((at.tcpHeader + options.size()) / 4) << 4 | (tcp[12] & 0x0f));
    if (at.v6) {
        const std::size_t payload = total - 40;
        packet[4] = static_cast<std::uint8_t>(payload >> 8);
        packet[5] = static_cast<std::uint8_t>(payload & 0xff);
    } else {
        packet[2] = static_cast<std::uint8_t>(total >> 8);
        packet[3] = static_cast<std::uint8_t>(total & 0xff);
        // The checksum field counts as zero in its own sum, so it is cleared first; the same holds
        // for the TCP checksum below. IPv6 has no header checksum.
        packet[10] = packet[11] = 0;
        const std::uint16_t header = fold(sackSum16(packet.data(), at.ipHeader, 0));
        packet[10] = static_cast<std::uint8_t>(header >> 8);
        packet[11] = static_cast<std::uint8_t>(header & 0xff);
    }
    const std::size_t length = total - at.ipHeader;
    tcp[16] = tcp[17] = 0;
    // The TCP checksum also covers a pseudo-header: both addresses (32 bytes from offset 8 in
    // IPv6, 8 bytes from offset 12 in IPv4), the protocol number and the TCP length.
    std::uint32_t sum = at.v6 ? sackSum16(packet.data() + 8, 32, 0) : sackSum16(packet.data() + 12, 8, 0);
    sum += tcp::protocol + static_cast<std::uint32_t>(length);
    const std::uint16_t checksum = fold(sackSum16(tcp, length, sum));
    tcp[16] = static_cast<std::uint8_t>(checksum >> 8);
    tcp[17] = static_cast<std::uint8_t>(checksum & 0xff);
    return true;
}

std::span<const std::uint8_t> optionsOf(std::span<const std::uint8_t> packet, const Layout& at)
{
    return packet.subspan(at.ipHeader + 20, at.tcpHeader - 20);
}

void put32(std::uint8_t* to, std::uint32_t value)
{
    to[0] = static_cast<std::uint8_t>(value >> 24);
    to[1] = static_cast<std::uint8_t>(value >> 16);
    to[2] = static_cast<std::uint8_t>(value >> 8);
    to[3] = static_cast<std::uint8_t>(value);
}

bool pureAck(std::span<const std::uint8_t> packet, const Layout& at)
{
    const std::uint8_t flags = packet[at.ipHeader + 13];
    return (flags & tcp::flagAck) && !(flags & (tcp::flagSyn | tcp::flagFin | tcp::flagRst)) &&
           at.total == at.ipHeader + at.tcpHeader;
}

// The stack's connection whose outbound packet this is.
const tcp_pcb* senderOf(std::span<const std::uint8_t> packet, const Layout& at)
{
    const std::uint8_t* tcp = packet.data() + at.ipHeader;
    const auto localPort = static_cast<u16_t>(tcp[0] << 8 | tcp[1]);
    const auto remotePort = static_cast<u16_t>(tcp[2] << 8 | tcp[3]);
    // The packet is outbound, so its source is the connection's local side.
    const std::uint8_t* source = packet.data() + (at.v6 ? 8 : 12);
    const std::uint8_t* destination = packet.data() + (at.v6 ? 24 : 16);
    const std::size_t size = at.v6 ? 16 : 4;
    for (const tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next) {
        if (pcb->local_port != localPort || pcb->remote_port != remotePort)
            continue;
        // Checked before the addresses are read, as they are then interpreted by family.
        if (at.v6 != static_cast<bool>(IP_IS_V6_VAL(pcb->local_ip)))
            continue;
        // The stack keeps addresses in network order, so they compare byte for byte with the
        // packet; its ports are in host order, hence the conversion above.
        const void* local = at.v6 ? static_cast<const void*>(ip_2_ip6(&pcb->local_ip)->addr)
                                  : static_cast<const void*>(&ip_2_ip4(&pcb->local_ip)->addr);
        const void* remote = at.v6 ? static_cast<const void*>(ip_2_ip6(&pcb->remote_ip)->addr)
                                   : static_cast<const void*>(&ip_2_ip4(&pcb->remote_ip)->addr);
        if (std::memcmp(local, source, size) == 0 && std::memcmp(remote, destination, size) == 0)
            return pcb;
    }
    return nullptr;
}

} // namespace

bool TcpSack::permit(std::vector<std::uint8_t>& packet)
{
    Layout at;
    if (!layoutOf(packet, at))
        return false;
    const std::uint8_t flags = packet[at.ipHeader + 13];
    if (!(flags & tcp::flagSyn) || (flags & tcp::flagAck) ||
        optionsBar(optionsOf(packet, at), tcp::optionSackPermitted))
        return false;
    // The two no-ops pad the two-byte option to a whole word, since the header's length is counted
    // in words.
    static constexpr std::uint8_t option[] = {tcp::optionNop, tcp::optionNop, tcp::optionSackPermitted, 2};
    return insertOptions(packet, at, option);
}

bool TcpSack::acknowledge(std::vector<std::uint8_t>& packet, std::span<const Block> blocks)
{
    Layout at;
    if (blocks.empty() || !layoutOf(packet, at) || !pureAck(packet, at) ||
        optionsBar(optionsOf(packet, at), tcp::optionSack))
        return false;
    const std::size_t count = std::min(blocks.size(), maxBlocks);
    // The length byte leaves out the two padding no-ops: two blocks give 2 + 16 = 18, in 20 bytes
    // inserted.
    std::uint8_t option[4 + 8 * maxBlocks] = {tcp::optionNop, tcp::optionNop, tcp::optionSack,
                                              static_cast<std::uint8_t>(2 + 8 * count)};
    for (std::size_t i = 0; i < count; ++i) {
        put32(option + 4 + 8 * i, blocks[i].left);
        put32(option + 8 + 8 * i, blocks[i].right);
    }
    return insertOptions(packet, at, {option, 4 + 8 * count});
}

std::vector<TcpSack::Block> TcpSack::queued(std::span<const std::uint8_t> packet)
{
    Layout at;
    if (!layoutOf(packet, at) || !pureAck(packet, at))
        return {};
    const tcp_pcb* pcb = senderOf(packet, at);
    if (!pcb || !pcb->ooseq)
        return {};
    // The queue is in sequence order without overlaps; touching segments
    // make one block. The stack turned the received headers' fields into
    // host order.
    std::vector<Block> blocks;
    for (const tcp_seg* seg = pcb->ooseq; seg; seg = seg->next) {
        const std::uint32_t left = seg->tcphdr->seqno;
        // TCP_TCPLEN counts a FIN as one sequence number, so a queued FIN extends the range by
        // one.
        const std::uint32_t right = left + TCP_TCPLEN(seg);
        // Segments at 1000 and 1500 of 500 bytes each and one at 3000 of 100 give [1000, 2000) and
        // [3000, 3100).
        if (!blocks.empty() && blocks.back().right == left)
            blocks.back().right = right;
        else
            blocks.push_back({left, right});
    }
    // Reversed before the cut, so that with more than maxBlocks ranges the lowest are dropped.
    std::reverse(blocks.begin(), blocks.end());
    if (blocks.size() > maxBlocks)
        blocks.resize(maxBlocks);
    return blocks;
}

bool TcpSack::rewrite(std::vector<std::uint8_t>& packet)
{
    // At most one of the two edits applies: permit needs a SYN, which queued and acknowledge
    // refuse.
    if (permit(packet))
        return true;
    const std::vector<Block> blocks = queued(packet);
    return !blocks.empty() && acknowledge(packet, blocks);
}

} // namespace wg
