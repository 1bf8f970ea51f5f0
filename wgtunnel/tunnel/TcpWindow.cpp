#include "tunnel/TcpWindow.h"

#include "tunnel/LwipHeaders.h"
#include "tunnel/TcpPacket.h"

extern "C" {
#include <lwip/priv/tcp_priv.h>
}

#include <algorithm>

namespace wg {
namespace {

// Every acknowledgement carries the current window, so with data flowing
// an explicit update only adds packets (the stack's own threshold sends
// one every four segments). A sender that a full window holds back
// hears of room once a sixteenth of the window is free again.
constexpr std::uint32_t updateThreshold = TcpWindow::receiveWindow / 16;

// The TCP segment of an IPv4 or IPv6 packet, or an empty span.
std::span<std::uint8_t> tcpSegment(std::span<std::uint8_t> packet)
{
    const std::size_t offset = tcp::headerOffset(packet);
    return offset == 0 ? std::span<std::uint8_t>{} : packet.subspan(offset);
}

// One's-complement update of a checksum for one changed byte at `at`
// (RFC 1624).
void mendChecksum(std::span<std::uint8_t> segment, std::size_t at, std::uint8_t before)
{
    const std::size_t even = at & ~std::size_t{1};
    const auto word = [&](std::uint8_t value) {
        const std::uint8_t high = even == at ? value : segment[even];
        const std::uint8_t low = even == at ? (even + 1 < segment.size() ? segment[even + 1] : 0) : value;
        return static_cast<std::uint32_t>(high << 8 | low);
    };
    const std::uint32_t oldWord = word(before);
    const std::uint32_t newWord = word(segment[at]);
    std::uint32_t sum = static_cast<std::uint16_t>(~(segment[16] << 8 | segment[17]));
    sum += static_cast<std::uint16_t>(~oldWord) + newWord;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    const auto checksum = static_cast<std::uint16_t>(~sum);
    segment[16] = static_cast<std::uint8_t>(checksum >> 8);
    segment[17] = static_cast<std::uint8_t>(checksum & 0xff);
}

} // namespace

bool TcpWindow::widenSyn(std::span<std::uint8_t> packet)
{
    const std::span<std::uint8_t> segment = tcpSegment(packet);
    if (segment.empty())
        return false;
    const std::uint8_t flags = segment[13];
    if (!(flags & tcp::flagSyn) || (flags & tcp::flagAck))
        return false;
    const std::size_t optionsEnd =
        std::min<std::size_t>(static_cast<std::size_t>(segment[12] >> 4) * 4, segment.size());
    for (std::size_t i = 20; i < optionsEnd;) {
        const std::uint8_t kind = segment[i];
        if (kind == tcp::optionEnd)
            return false;
        if (kind == tcp::optionNop) {
            ++i;
            continue;
        }
        if (i + 1 >= optionsEnd || segment[i + 1] < 2 || i + segment[i + 1] > optionsEnd)
            return false;
        if (kind == tcp::optionWindowScale && segment[i + 1] == 3) {
            const std::size_t at = i + 2;
            const std::uint8_t before = segment[at];
            if (before == scale)
                return false;
            segment[at] = scale;
            mendChecksum(segment, at, before);
            return true;
        }
        i += segment[i + 1];
    }
    return false;
}

void TcpWindow::adopt(tcp_pcb* pcb)
{
    if (!pcb || !(pcb->flags & TF_WND_SCALE))
        return;
    // Our SYN announced `scale` (see StackNetif); the stack assumed its own.
    pcb->rcv_scale = scale;
    pcb->rcv_wnd = receiveWindow;
    pcb->rcv_ann_wnd = receiveWindow;
    // Called once, before anything was written.
    if (pcb->snd_buf < sendBuffer)
        pcb->snd_buf += sendBuffer - TCP_SND_BUF;
    // The stack starts the slow-start threshold at the most its own send
    // buffer can have in flight. Left there, a relay would leave slow start
    // at 64 KiB and then widen its congestion window by one segment per
    // round trip, a hundred round trips before the larger buffer is used.
    if (pcb->ssthresh < sendBuffer)
        pcb->ssthresh = sendBuffer;
}

void TcpWindow::open(tcp_pcb* pcb, std::size_t bytes)
{
    if (!(pcb->flags & TF_WND_SCALE) || pcb->rcv_scale != scale) {
        while (bytes > 0) {
            const auto chunk = static_cast<u16_t>(std::min<std::size_t>(bytes, 0xffff));
            tcp_recved(pcb, chunk);
            bytes -= chunk;
        }
        return;
    }
    pcb->rcv_wnd = static_cast<tcpwnd_size_t>(std::min<std::size_t>(pcb->rcv_wnd + bytes, receiveWindow));
    if (tcp_update_rcv_ann_wnd(pcb) >= updateThreshold) {
        tcp_ack_now(pcb);
        tcp_output(pcb);
    }
}

std::size_t TcpWindow::sendRoom(const tcp_pcb* pcb)
{
    return pcb->snd_buf;
}

} // namespace wg
