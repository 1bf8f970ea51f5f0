// Selective acknowledgements for the stack's connections: the option
// rewrite on hand-made packets, and the real stack naming what arrived
// beyond a hole.
#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"
#include "tunnel/StackNetif.h"
#include "tunnel/TcpSack.h"

extern "C" {
#include <lwip/priv/tcp_priv.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace wg::test {
namespace {

using SackBytes = std::vector<std::uint8_t>;

// Flag bits as they stand in byte 13 of the TCP header.
constexpr std::uint8_t sackSyn = 0x02, sackAck = 0x10, sackFin = 0x01;

// The Internet checksum's sum over big-endian 16-bit words, folded to 16 bits but not inverted.
// `sum` carries on from an earlier part, such as the pseudo-header. For ff ff 00 02 the words add
// up to 0x10001, which folds to 0x0002.
std::uint32_t sackTestSum(const std::uint8_t* data, std::size_t size, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (size & 1)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return sum;
}

// Where the TCP header starts. IPv4 states its header length in 32-bit words in the low four bits,
// so 0x45 gives 5 * 4 = 20; an IPv6 header is taken as its fixed 40 bytes, without extension
// headers.
std::size_t ipLength(const SackBytes& p)
{
    return (p[0] >> 4) == 6 ? 40 : static_cast<std::size_t>(p[0] & 0x0f) * 4;
}

// Checksums and lengths of the packet as a receiver checks them.
bool sackPacketHolds(const SackBytes& p)
{
    const bool v6 = (p[0] >> 4) == 6;
    const std::size_t header = ipLength(p);
    // The IPv6 length field leaves out the 40-byte header, the IPv4 one includes it.
    const std::size_t stated = v6 ? 40u + (p[4] << 8 | p[5]) : static_cast<std::size_t>(p[2] << 8 | p[3]);
    if (stated != p.size())
        return false;
    // Summed together with its own correct checksum, the header folds to 0xffff.
    if (!v6 && sackTestSum(p.data(), header) != 0xffff)
        return false;
    // The TCP checksum also covers a pseudo-header: both addresses (32 bytes from offset 8 in
    // IPv6, 8 bytes from offset 12 in IPv4), the protocol number 6 and the TCP length.
    std::uint32_t sum = v6 ? sackTestSum(&p[8], 32) : sackTestSum(&p[12], 8);
    sum += 6 + static_cast<std::uint32_t>(p.size() - header);
    return sackTestSum(&p[header], p.size() - header, sum) == 0xffff;
}

// Writes the checksums, so it must run after all other bytes are in place. Each checksum field is
// zeroed first because it lies within the range being summed.
void sackFinish(SackBytes& p)
{
    const std::size_t header = ipLength(p);
    if ((p[0] >> 4) == 4) {
        p[10] = p[11] = 0;
        const auto c = static_cast<std::uint16_t>(~sackTestSum(p.data(), header));
        p[10] = static_cast<std::uint8_t>(c >> 8), p[11] = static_cast<std::uint8_t>(c);
    }
    p[header + 16] = p[header + 17] = 0;
    std::uint32_t sum = (p[0] >> 4) == 6 ? sackTestSum(&p[8], 32) : sackTestSum(&p[12], 8);
    sum += 6 + static_cast<std::uint32_t>(p.size() - header);
    const auto c = static_cast<std::uint16_t>(~sackTestSum(&p[header], p.size() - header, sum));
    p[header + 16] = static_cast<std::uint8_t>(c >> 8), p[header + 17] = static_cast<std::uint8_t>(c);
}

void sackPut32(std::uint8_t* to, std::uint32_t v)
{
    to[0] = static_cast<std::uint8_t>(v >> 24), to[1] = static_cast<std::uint8_t>(v >> 16);
    to[2] = static_cast<std::uint8_t>(v >> 8), to[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t sackGet32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A TCP packet from 10.9.0.1:19 to 10.9.0.2:`to` (or fd09::1 to fd09::2)
// with `options` (whole words) and `payload`.
SackBytes sackPacket(bool v6, std::uint8_t flags, SackBytes options, std::size_t payload = 0, std::uint32_t seq = 1000,
                     std::uint32_t ackNo = 0, std::uint16_t to = 50000)
{
    SackBytes tcp(20, 0);
    tcp[0] = 0, tcp[1] = 19;
    tcp[2] = static_cast<std::uint8_t>(to >> 8), tcp[3] = static_cast<std::uint8_t>(to);
    sackPut32(&tcp[4], seq);
    sackPut32(&tcp[8], ackNo);
    // The header length in words goes into the upper four bits: 8 bytes of options give 28 / 4 =
    // 7, stored as 0x70. Options that are not whole words would make it wrong, and 40 bytes is the
    // most it can express (15 words).
    tcp[12] = static_cast<std::uint8_t>((20 + options.size()) / 4 << 4);
    tcp[13] = flags;
    tcp[14] = 0xff, tcp[15] = 0xff;
    tcp.insert(tcp.end(), options.begin(), options.end());
    tcp.insert(tcp.end(), payload, 'x');
    SackBytes p;
    if (v6) {
        p.assign(40, 0);
        p[0] = 0x60;
        // Only the TCP part counts here, while the IPv4 branch adds its own 20 bytes.
        p[4] = static_cast<std::uint8_t>(tcp.size() >> 8), p[5] = static_cast<std::uint8_t>(tcp.size());
        p[6] = 6, p[7] = 64;
        p[8] = 0xfd, p[9] = 0x09, p[23] = 1;
        p[24] = 0xfd, p[25] = 0x09, p[39] = 2;
    } else {
        p.assign(20, 0);
        p[0] = 0x45;
        p[2] = static_cast<std::uint8_t>((20 + tcp.size()) >> 8), p[3] = static_cast<std::uint8_t>(20 + tcp.size());
        p[8] = 64, p[9] = 6;
        p[12] = 10, p[13] = 9, p[14] = 0, p[15] = 1;
        p[16] = 10, p[17] = 9, p[18] = 0, p[19] = 2;
    }
    p.insert(p.end(), tcp.begin(), tcp.end());
    sackFinish(p);
    return p;
}

// The option of `kind` in the packet's TCP header, or an empty vector.
SackBytes sackOption(const SackBytes& p, std::uint8_t kind)
{
    const std::size_t header = ipLength(p);
    const std::size_t end = header + static_cast<std::size_t>(p[header + 12] >> 4) * 4;
    // Kind 0 ends the list and kind 1 is a single padding byte. The other kinds have a length byte
    // that includes the kind and the length itself, so {3, 3, 4} moves on by 3. That length is
    // used as it stands, so the options must be well formed.
    for (std::size_t i = header + 20; i < end;) {
        if (p[i] == 0)
            break;
        if (p[i] == 1) {
            ++i;
            continue;
        }
        if (p[i] == kind)
            return SackBytes(p.begin() + static_cast<std::ptrdiff_t>(i),
                             p.begin() + static_cast<std::ptrdiff_t>(i + p[i + 1]));
        i += p[i + 1];
    }
    return {};
}

// The MSS is 0x0564 = 1380, which is 1420 less 40 bytes of IPv4 and TCP headers. The NOP pads the
// three-byte scale option to a whole word.
const SackBytes lwipSynOptions{2, 4, 0x05, 0x64, 1, 3, 3, 4}; // MSS, NOP, window scale

TEST(TcpSackTest, OurSynsOfferSelectiveAcknowledgements)
{
    for (const bool v6 : {false, true}) {
        SackBytes p = sackPacket(v6, sackSyn, lwipSynOptions);
        const std::size_t before = p.size();
        EXPECT_TRUE(TcpSack::permit(p)) << v6;
        // The option itself takes two bytes, but the header grows in whole words, so four are
        // added. Lengths and checksums must follow, which sackPacketHolds() checks.
        EXPECT_EQ(p.size(), before + 4) << v6;
        EXPECT_EQ(sackOption(p, 4), (SackBytes{4, 2})) << v6;
        EXPECT_EQ(sackOption(p, 3), (SackBytes{3, 3, 4})) << v6 << ": the scale stays";
        EXPECT_TRUE(sackPacketHolds(p)) << v6;
    }
}

TEST(TcpSackTest, AcknowledgementsWithoutDataNameTheBlocksGiven)
{
    // Five blocks are more than a TCP header can hold: options have at most 40 bytes, and 2 + 8 *
    // 5 is 42, while four blocks need 34.
    const std::vector<TcpSack::Block> five{{9000, 9500}, {7000, 8000}, {5000, 6000}, {3000, 4000}, {2000, 2500}};
    for (const bool v6 : {false, true}) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{5}}) {
            SackBytes p = sackPacket(v6, sackAck, {}, 0, 1000, 77);
            ASSERT_TRUE(TcpSack::acknowledge(p, std::span(five).first(count)));
            EXPECT_TRUE(sackPacketHolds(p));
            const SackBytes option = sackOption(p, 5);
            const std::size_t written = std::min(count, TcpSack::maxBlocks);
            // Two bytes of kind and length, then eight per block: the left edge and the right
            // edge. The loop below expects the first blocks given, in their order.
            ASSERT_EQ(option.size(), 2 + 8 * written);
            for (std::size_t i = 0; i < written; ++i) {
                EXPECT_EQ(sackGet32(&option[2 + 8 * i]), five[i].left);
                EXPECT_EQ(sackGet32(&option[6 + 8 * i]), five[i].right);
            }
            EXPECT_EQ(sackGet32(&p[ipLength(p) + 8]), 77u) << "the acknowledgement itself stays";
        }
    }
}

TEST(TcpSackTest, LeavesEveryOtherPacketAlone)
{
    const std::vector<TcpSack::Block> one{{5000, 6000}};
    SackBytes fullHeader(40, 1); // forty bytes of NOPs: no room left
    struct Case {
        std::string name;
        SackBytes packet;
        bool syn; // offered to permit(), else to acknowledge()
    };
    const std::vector<Case> cases{
        {"SYN-ACK", sackPacket(false, sackSyn | sackAck, lwipSynOptions), true},
        {"SYN that already offers it", sackPacket(false, sackSyn, {1, 1, 4, 2}), true},
        {"SYN whose options end early", sackPacket(false, sackSyn, {0, 0, 0, 0}), true},
        {"SYN without room", sackPacket(false, sackSyn, fullHeader), true},
        {"acknowledgement with data", sackPacket(false, sackAck, {}, 100), false},
        {"FIN", sackPacket(false, sackAck | sackFin, {}), false},
        {"acknowledgement with blocks already", sackPacket(false, sackAck, {1, 1, 5, 10, 0, 0, 0, 1, 0, 0, 0, 2}),
         false},
        {"cut short",
         [] {
             // The IP header still states 40 bytes while only 39 are there.
             SackBytes p = sackPacket(false, sackAck, {});
             p.pop_back();
             return p;
         }(),
         false},
    };
    for (const auto& c : cases) {
        // Works on a copy, as both functions change the packet in place; a refused packet must
        // come out byte for byte the same.
        SackBytes p = c.packet;
        EXPECT_FALSE(c.syn ? TcpSack::permit(p) : TcpSack::acknowledge(p, one)) << c.name;
        EXPECT_EQ(p, c.packet) << c.name;
    }
}

// The real stack: a connection from 10.9.0.2 to 10.9.0.1:19 whose peer is
// played by hand. The segment after a lost one is acknowledged with a
// block naming it, and once the hole is filled, without.
TEST(TcpSackTest, TheStackNamesWhatArrivedBeyondAHole)
{
    // Guards `sent`, which the stack's timer may add to while the test reads it.
    std::mutex mutex;
    std::vector<SackBytes> sent;
    auto created = StackNetif::create(
        {*IpAddress::parse("10.9.0.2")}, 1420,
        [&](std::span<const std::uint8_t> p) {
            std::lock_guard lock(mutex);
            sent.emplace_back(p.begin(), p.end());
        },
        [&](std::span<const std::span<const std::uint8_t>> packets) {
            // The stack may hand over packets singly or in batches; both land in the one list, so
            // their order is kept.
            std::lock_guard lock(mutex);
            for (const auto& p : packets)
                sent.emplace_back(p.begin(), p.end());
        });
    ASSERT_TRUE(created.netif) << created.error;
    StackNetif& netif = *created.netif;
    const auto sentCount = [&] {
        std::lock_guard lock(mutex);
        return sent.size();
    };
    // The newest packet sent since `from` that acknowledges `ackNo` (the
    // stack's timer may send one of its own in between).
    const auto acknowledging = [&](std::size_t from, std::uint32_t ackNo) {
        std::lock_guard lock(mutex);
        // Searches from the newest back and compares the acknowledgement number, which sits 8
        // bytes into the TCP header. An empty result means that none matched.
        for (std::size_t i = sent.size(); i > from; --i) {
            const SackBytes& p = sent[i - 1];
            if (sackGet32(&p[ipLength(p) + 8]) == ackNo)
                return p;
        }
        return SackBytes{};
    };

    tcp_pcb* pcb = nullptr;
    {
        // Calls into the raw API need the stack's lock. It is held for this block only, since
        // netif.input() takes it later on.
        LwipCore::Lock lock;
        pcb = tcp_new_ip_type(IPADDR_TYPE_V4);
        ASSERT_NE(pcb, nullptr);
        // Ties the connection to the test's interface, so that its SYN leaves there and lands in
        // `sent`.
        tcp_bind_netif(pcb, netif.handle());
        ip_addr_t to;
        LwipCore::toLwip(*IpAddress::parse("10.9.0.1"), to);
        tcp_recv(pcb, [](void*, tcp_pcb*, pbuf* p, err_t) -> err_t {
            if (p)
                pbuf_free(p); // read, never acknowledged to the stack: the window only shrinks
            return ERR_OK;
        });
        ASSERT_EQ(tcp_connect(pcb, &to, 19, [](void*, tcp_pcb*, err_t) -> err_t { return ERR_OK; }), ERR_OK);
    }
    SackBytes syn;
    {
        std::lock_guard lock(mutex);
        // tcp_connect() has sent the SYN before returning, so there is nothing to wait for.
        ASSERT_EQ(sent.size(), 1u);
        syn = sent.front();
    }
    EXPECT_EQ(sackOption(syn, 4), (SackBytes{4, 2})) << "the SYN offers selective acknowledgements";
    const std::size_t header = ipLength(syn);
    // The stack chose this port itself; the hand-made replies must be addressed to it to reach the
    // connection.
    const auto port = static_cast<std::uint16_t>(syn[header] << 8 | syn[header + 1]);
    // The SYN takes up one sequence number, so the peer acknowledges the one after it.
    const std::uint32_t ours = sackGet32(&syn[header + 4]) + 1;

    // The peer's SYN takes number 5000 and its data starts at 5001. The three segments of 1000
    // bytes therefore start at 5001, 6001 and 7001.
    constexpr std::uint32_t theirs = 5000;
    // The last option, {4, 2}, is the peer's own offer of selective acknowledgements, without
    // which the stack may not send blocks.
    netif.input(sackPacket(false, sackSyn | sackAck, {2, 4, 0x05, 0x64, 1, 1, 4, 2}, 0, theirs, ours, port));
    // Segments 1 and 3 arrive, 2 is lost.
    netif.input(sackPacket(false, sackAck, {}, 1000, theirs + 1, ours, port));
    // Taken before the input, so that only packets sent from here on can match.
    const std::size_t beforeThird = sentCount();
    netif.input(sackPacket(false, sackAck, {}, 1000, theirs + 2001, ours, port));
    // The acknowledgement number stays at 6001, the first byte missing; what came after it can
    // only be named in the option.
    const SackBytes dup = acknowledging(beforeThird, theirs + 1001);
    ASSERT_FALSE(dup.empty()) << "the segment beyond the hole is acknowledged at once";
    const SackBytes blocks = sackOption(dup, 5);
    ASSERT_EQ(blocks.size(), 10u) << "one block";
    // The block runs from 7001 to 8001: the right edge is the number after the last byte received.
    EXPECT_EQ(sackGet32(&blocks[2]), theirs + 2001);
    EXPECT_EQ(sackGet32(&blocks[6]), theirs + 3001);
    EXPECT_TRUE(sackPacketHolds(dup));

    const std::size_t beforeFill = sentCount();
    // Segment 2 closes the hole, so the acknowledgement moves from 6001 straight to 8001, past
    // segment 3, which the stack had kept.
    netif.input(sackPacket(false, sackAck, {}, 1000, theirs + 1001, ours, port));
    {
        // The stack acknowledges the filled hole on its next timer tick.
        LwipCore::Lock lock;
        // Forces that acknowledgement now instead of waiting for the timer: the first call only
        // marks it as due, tcp_output() sends it.
        tcp_ack_now(pcb);
        tcp_output(pcb);
    }
    const SackBytes filled = acknowledging(beforeFill, theirs + 3001);
    ASSERT_FALSE(filled.empty());
    EXPECT_TRUE(sackOption(filled, 5).empty()) << "nothing beyond a hole any more";

    // Declared last and so released first, before `created` is destroyed. The connection is
    // aborted while its interface and the `sent` list still exist, because the abort itself may
    // send a reset through them.
    LwipCore::Lock lock;
    tcp_arg(pcb, nullptr);
    tcp_recv(pcb, nullptr);
    tcp_abort(pcb);
}

} // namespace
} // namespace wg::test
