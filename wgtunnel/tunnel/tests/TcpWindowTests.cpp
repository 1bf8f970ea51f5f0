// The window-scale rewrite of outbound SYNs, on hand-made packets, and
// what a relay's connection takes on once established.
#include "tunnel/TcpWindow.h"

#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wg::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t syn = 0x02, ack = 0x10;

// Adds big-endian 16-bit words onto a running sum and folds nothing, so address block and segment
// can be chained through `sum`. An odd last byte counts as the high half of a word, as if a zero
// followed, so only the last block of a chain may have an odd size.
std::uint32_t sum16(const std::uint8_t* data, std::size_t size, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size & 1)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    return sum;
}

// The TCP checksum over pseudo-header and segment, computed from scratch.
std::uint16_t tcpChecksum(const Bytes& packet)
{
    const bool v6 = (packet[0] >> 4) == 6;
    // IPv4 gives its header length in 32-bit words in the low nibble: 0x45 means 5 * 4 = 20 bytes.
    // The IPv6 header is fixed at 40.
    const std::size_t header = v6 ? 40 : static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    const std::size_t length = packet.size() - header;
    // The pseudo-header takes both addresses: 32 bytes from offset 8 for IPv6, 8 bytes from offset
    // 12 for IPv4.
    std::uint32_t sum = v6 ? sum16(&packet[8], 32) : sum16(&packet[12], 8);
    // Protocol 6 goes in whatever the IP header says, so the packet marked as UDP below carries a
    // TCP checksum too.
    sum += 6 + static_cast<std::uint32_t>(length);
    sum = sum16(&packet[header], length, sum);
    // Folding can carry again, hence the loop: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

bool checksumHolds(const Bytes& packet)
{
    // The checksum is defined over a segment whose checksum field is zero, so the field is cleared
    // in a copy and the caller's packet stays as it was. For IPv4 this expects the 20-byte header
    // that packet() builds.
    Bytes copy = packet;
    const std::size_t header = (copy[0] >> 4) == 6 ? 40 : 20;
    const std::uint16_t stored = static_cast<std::uint16_t>(copy[header + 16] << 8 | copy[header + 17]);
    copy[header + 16] = copy[header + 17] = 0;
    return tcpChecksum(copy) == stored;
}

// An IPv4 or IPv6 packet with a TCP header carrying `options` (padded to
// whole words) and a valid checksum.
Bytes packet(bool v6, std::uint8_t flags, Bytes options, std::uint8_t protocol = 6)
{
    // The data offset counts 32-bit words, so the options must end on a word boundary. The zero
    // filler reads as end of options.
    while (options.size() % 4)
        options.push_back(0);
    Bytes tcp(20, 0);
    tcp[0] = 0xc3, tcp[1] = 0x50; // source port
    tcp[2] = 0x00, tcp[3] = 0x13; // destination port 19
    tcp[4] = 0x12, tcp[5] = 0x34, tcp[6] = 0x56, tcp[7] = 0x78;
    // The header length in words sits in the high nibble: with 8 bytes of options, 28 / 4 = 7
    // gives 0x70.
    tcp[12] = static_cast<std::uint8_t>((20 + options.size()) / 4 << 4);
    tcp[13] = flags;
    tcp[14] = 0xff, tcp[15] = 0xff;
    tcp.insert(tcp.end(), options.begin(), options.end());
    Bytes ip;
    if (v6) {
        ip.assign(40, 0);
        ip[0] = 0x60;
        // IPv6 states the length after its own header, whereas the IPv4 total length below
        // includes the 20 header bytes.
        ip[4] = static_cast<std::uint8_t>(tcp.size() >> 8), ip[5] = static_cast<std::uint8_t>(tcp.size());
        ip[6] = protocol, ip[7] = 64;
        ip[8] = 0xfd, ip[9] = 0x09, ip[23] = 2; // fd09::2
        ip[24] = 0xfd, ip[25] = 0x09, ip[39] = 1; // fd09::1
    } else {
        ip.assign(20, 0);
        ip[0] = 0x45;
        ip[2] = static_cast<std::uint8_t>((20 + tcp.size()) >> 8), ip[3] = static_cast<std::uint8_t>(20 + tcp.size());
        ip[8] = 64, ip[9] = protocol;
        ip[12] = 10, ip[13] = 9, ip[14] = 0, ip[15] = 2;
        ip[16] = 10, ip[17] = 9, ip[18] = 0, ip[19] = 1;
    }
    Bytes out = ip;
    out.insert(out.end(), tcp.begin(), tcp.end());
    // Computed while bytes 16 and 17 of the TCP header are still zero, then stored there high byte
    // first. The IPv4 header's own checksum stays zero, as these tests look at the TCP one only.
    const std::uint16_t c = tcpChecksum(out);
    out[ip.size() + 16] = static_cast<std::uint8_t>(c >> 8);
    out[ip.size() + 17] = static_cast<std::uint8_t>(c);
    return out;
}

const Bytes mss{2, 4, 0x05, 0x64};
const Bytes nop{1};
// Kind 3, length 3, shift 1; the last byte is the one the rewrite has to replace.
const Bytes scaleOne{3, 3, 1};

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TcpWindowTest, RewritesTheScaleOfOurSynsAndKeepsTheirChecksumRight)
{
    struct Case {
        std::string name;
        bool v6;
        Bytes options;
    };
    // The shift byte lies at option offset 7 in the first and third case, at 2 and 4 in the
    // others. It is thus the low half of a checksum word in some and the high half in others, and
    // an adjustment of the checksum must get both right.
    const std::vector<Case> cases{
        {"IPv4, scale after MSS and NOP", false, join({mss, nop, scaleOne})},
        {"IPv4, scale at an odd offset", false, join({scaleOne, nop, mss})},
        {"IPv6, scale after MSS and NOP", true, join({mss, nop, scaleOne})},
        {"IPv6, scale at an odd offset", true, join({nop, nop, scaleOne, mss})},
    };
    for (const auto& c : cases) {
        Bytes p = packet(c.v6, syn, c.options);
        // Proves the hand-made packet first, so that a failure after the rewrite can be blamed on
        // the rewrite.
        ASSERT_TRUE(checksumHolds(p)) << c.name;
        EXPECT_TRUE(TcpWindow::widenSyn(p)) << c.name;
        EXPECT_TRUE(checksumHolds(p)) << c.name;
        const std::size_t options = (c.v6 ? 40 : 20) + 20;
        bool found = false;
        // A plain byte search is enough here, since neither the MSS option nor the NOPs contain
        // two 3s in a row.
        for (std::size_t i = options; i + 2 < p.size(); ++i) {
            if (p[i] == 3 && p[i + 1] == 3) {
                EXPECT_EQ(p[i + 2], TcpWindow::scale) << c.name;
                found = true;
                break;
            }
        }
        // Without this, a packet whose option had vanished would pass, as the loop would compare
        // nothing.
        EXPECT_TRUE(found) << c.name;
    }
}

TEST(TcpWindowTest, LeavesEveryOtherPacketAlone)
{
    struct Case {
        std::string name;
        Bytes packet;
    };
    Bytes truncated = packet(false, syn, join({mss, nop, scaleOne}));
    // Takes away the NOP and the scale option, while the data offset still claims 28 bytes of
    // header and only 24 remain.
    truncated.resize(truncated.size() - 4); // data offset beyond the end
    // The malformed lists aim at a walk from option to option: a length of zero would never
    // advance, and a length of 9 at offset 3 ends at 12 in a header with 8 bytes of options. In
    // both, the bytes 3, 3, 1 still follow as bait, as they do after the end-of-options byte.
    const std::vector<Case> cases{
        {"SYN-ACK (the answer of a server)", packet(false, syn | ack, join({mss, nop, scaleOne}))},
        {"SYN without window scaling", packet(false, syn, mss)},
        {"plain ACK", packet(false, ack, join({nop, scaleOne}))},
        {"UDP", packet(false, syn, join({nop, scaleOne}), 17)},
        {"option of length zero", packet(false, syn, Bytes{2, 0, 3, 3, 1})},
        {"option running past the header", packet(false, syn, Bytes{1, 1, 1, 2, 9, 3, 3, 1})},
        {"end of options before the scale", packet(false, syn, Bytes{0, 3, 3, 1})},
        {"scale cut off by the header's end", truncated},
        {"too short for a TCP header", Bytes{0x45, 0, 0, 24, 0, 0, 0, 0, 64, 6}},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        // Works on a copy, so that the original can show that a refused packet was not touched in
        // any byte.
        Bytes p = c.packet;
        EXPECT_FALSE(TcpWindow::widenSyn(p)) << c.name;
        EXPECT_EQ(p, c.packet) << c.name;
    }
}

// The send buffer a relay gets beyond the stack's own is only used when
// slow start runs that far: the stack ends slow start at the threshold it
// started from, its own send buffer of 64 KiB, and from there widens the
// congestion window by one segment per round trip.
TEST(TcpWindowTest, AnAdoptedConnectionKeepsSlowStartUntilItsSendBufferIsInFlight)
{
    struct Case {
        std::string name;
        bool scaled;
        std::uint32_t sendBuffer;
        std::uint32_t threshold;
    };
    const std::vector<Case> cases{
        {"the target scales windows", true, TcpWindow::sendBuffer, TcpWindow::sendBuffer},
        {"the target does not scale windows", false, TCP_SND_BUF, TCP_SND_BUF},
    };
    for (const auto& c : cases) {
        // lwIP's raw calls need its core lock, and the test reads and writes the pcb's fields
        // directly, so the lock is held until the pcb is closed.
        LwipCore::Lock lock;
        tcp_pcb* pcb = tcp_new();
        ASSERT_NE(pcb, nullptr) << c.name;
        // No handshake takes place here, so the flag that lwIP sets when the other side offers
        // window scaling is set by hand. Without it the connection has to keep the stack's own
        // buffer size.
        if (c.scaled)
            pcb->flags |= TF_WND_SCALE;
        TcpWindow::adopt(pcb);
        EXPECT_EQ(pcb->snd_buf, c.sendBuffer) << c.name;
        EXPECT_EQ(pcb->ssthresh, c.threshold) << c.name;
        // The pcb was never connected, so closing it frees it at once and nothing is sent.
        EXPECT_EQ(tcp_close(pcb), ERR_OK) << c.name;
    }
}

} // namespace
} // namespace wg::test
