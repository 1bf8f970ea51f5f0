/*
 * Joins one tunnel to lwIP as a network interface and moves whole IP packets both ways. Outbound,
 * the stack calls output4 or output6, which pass the packet to send(); there it is flattened,
 * adjusted by mend() and either gathered until the thread's core lock ends or handed to the
 * single-packet sink. Inbound, a packet is filtered and copied first, then given to the stack
 * under the core lock, singly or as a burst. Both gathering buffers are thread-local and hold
 * packets of one interface at a time, so a change of interface flushes first.
 */
#include "tunnel/StackNetif.h"

#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"
#include "tunnel/TcpSack.h"
#include "tunnel/TcpWindow.h"

#include <cstring>
#include <utility>

namespace wg {
namespace {

// Packets of one thread on their way in or out, gathered while it holds
// the core lock (out) or before it takes it (in).
struct PendingOutput {
    StackNetif* owner = nullptr;
    std::vector<std::uint8_t> bytes;
    // Offsets instead of pointers, because bytes may move in memory whenever another packet is
    // appended.
    std::vector<std::pair<std::size_t, std::size_t>> packets; // offset, size
    bool flushQueued = false;
};

PendingOutput& pendingOut()
{
    // One buffer per thread needs no mutex, and the static flushOutput() finds it without an
    // argument.
    thread_local PendingOutput p;
    return p;
}

// The queue owns its pbufs until flushInput() hands them to the stack.
struct PendingIn {
    StackNetif* owner = nullptr;
    std::vector<pbuf*> packets;
};

PendingIn& pendingIn()
{
    thread_local PendingIn p;
    return p;
}

} // namespace

struct StackNetif::Callbacks {
    static err_t init(netif* n)
    {
        // state is the StackNetif that create() passed to netif_add.
        auto* self = static_cast<StackNetif*>(n->state);
        n->name[0] = 'w';
        n->name[1] = 'g';
        n->mtu = static_cast<u16_t>(self->mtu_);
#if LWIP_ND6_ALLOW_RA_UPDATES
        n->mtu6 = static_cast<u16_t>(self->mtu_);
#endif
        n->output = &Callbacks::output4;
        n->output_ip6 = &Callbacks::output6;
        n->linkoutput = &Callbacks::linkOutput;
        n->hwaddr_len = 0;
        // A tunnel has no link layer: no ARP, no multicast listener reports.
        n->flags = 0;
        return ERR_OK;
    }

    static err_t output4(netif* n, pbuf* p, const ip4_addr_t* destination)
    {
        // Dropped, yet answered with ERR_OK, so the stack sees no send error.
        if (ip4_addr_ismulticast(destination) || ip4_addr_isbroadcast(destination, n))
            return ERR_OK;
        static_cast<StackNetif*>(n->state)->send(p);
        return ERR_OK;
    }

    static err_t output6(netif* n, pbuf* p, const ip6_addr_t* destination)
    {
        // Router solicitations and listener reports have no use in a tunnel.
        if (ip6_addr_ismulticast(destination))
            return ERR_OK;
        static_cast<StackNetif*>(n->state)->send(p);
        return ERR_OK;
    }

    static err_t linkOutput(netif*, pbuf*)
    {
        return ERR_OK;
    }
};

StackNetif::Created StackNetif::create(const std::vector<IpAddress>& addresses, int mtu, PacketSink out,
                                       BatchSink outBatch)
{
    std::unique_ptr<StackNetif> self(new StackNetif());
    self->out_ = std::move(out);
    self->outBatch_ = std::move(outBatch);
    self->mtu_ = mtu;
    for (const auto& a : addresses) {
        const IpAddress plain = a.unmapped();
        if (plain.isV4()) {
            if (self->hasV4_)
                return {nullptr, "höchstens eine IPv4-Adresse je Tunnel möglich"};
            self->hasV4_ = true;
            std::memcpy(self->v4_.data(), plain.data(), 4);
        } else {
            std::array<std::uint8_t, 16> bytes;
            std::memcpy(bytes.data(), plain.data(), 16);
            self->v6_.push_back(bytes);
        }
    }
    // lwIP reserves the first IPv6 slot of an interface for a link-local address, so one slot
    // fewer is available here.
    if (self->v6_.size() > LWIP_IPV6_NUM_ADDRESSES - 1)
        return {nullptr,
                "höchstens " + std::to_string(LWIP_IPV6_NUM_ADDRESSES - 1) + " IPv6-Adressen je Tunnel möglich"};
    if (!self->hasV4_ && self->v6_.empty())
        return {nullptr, "keine lokale Adresse"};

    self->netif_ = std::make_unique<netif>();
    std::memset(self->netif_.get(), 0, sizeof(netif));
    // Declared after self, so an error return releases the lock before the destructor of self
    // takes it again in remove().
    LwipCore::Lock lock;
    ip4_addr_t ip{}, mask{}, gw{};
    if (self->hasV4_) {
        std::memcpy(&ip.addr, self->v4_.data(), 4);
        // A /32 mask covers nothing but the own address; other destinations need the default
        // interface or a socket bound to this one.
        IP4_ADDR(&mask, 255, 255, 255, 255);
    }
    // ip_input handles a packet in the calling thread and picks IPv4 or IPv6 by the version field,
    // so whoever calls netif_->input must hold the core lock.
    if (!netif_add(self->netif_.get(), &ip, &mask, &gw, self.get(), &Callbacks::init, &ip_input))
        return {nullptr, "Schnittstelle nicht angelegt"};
    // Set right after netif_add, so that a failure further down still has the destructor take the
    // interface out of the stack.
    self->added_ = true;
#if LWIP_IPV6_AUTOCONFIG
    self->netif_->ip6_autoconfig_enabled = 0;
#endif
    for (const auto& v6 : self->v6_) {
        ip6_addr_t a{};
        std::memcpy(a.addr, v6.data(), 16);
        s8_t index = -1;
        if (netif_add_ip6_address(self->netif_.get(), &a, &index) != ERR_OK || index < 0)
            return {nullptr, "IPv6-Adresse nicht gesetzt"};
        // A newly added address starts as tentative and would wait for duplicate address
        // detection; preferred makes it usable as a source at once.
        netif_ip6_addr_set_state(self->netif_.get(), index, IP6_ADDR_PREFERRED);
    }
    netif_set_link_up(self->netif_.get());
    netif_set_up(self->netif_.get());
#if LWIP_IPV6_SEND_ROUTER_SOLICIT
    // Cleared after netif_set_up, because bringing the interface up sets the number of router
    // solicitations to send.
    self->netif_->rs_count = 0;
#endif
    // Each successful create() replaces the default, so with several tunnels a socket must be
    // bound through handle() to be sure of its own.
    netif_set_default(self->netif_.get());
    return {std::move(self), {}};
}

StackNetif::~StackNetif()
{
    remove();
    // A packet the stack sent to one of the interface's own addresses makes
    // it schedule a call on its thread that empties the interface's loopback
    // queue, and removing the interface does not cancel that call. So the
    // interface's memory is freed by a call queued behind it.
    netif* n = netif_.release();
    if (n && tcpip_callback([](void* removed) { delete static_cast<netif*>(removed); }, n) != ERR_OK)
        delete n;
}

void StackNetif::remove()
{
    // added_ changes under the core lock, so inputLocked() sees the interface either in place or
    // gone. A second call, such as the destructor's after an explicit remove(), does nothing.
    LwipCore::Lock lock;
    if (!added_)
        return;
    added_ = false;
    netif_remove(netif_.get());
#if LWIP_NETIF_LOOPBACK
    // What still waits for loopback is dropped, so the call finds nothing.
    pbuf* looped = netif_->loop_first;
    // Emptied before the pbufs are freed, so no pointer to freed memory stays in the interface.
    netif_->loop_first = nullptr;
    netif_->loop_last = nullptr;
#if LWIP_LOOPBACK_MAX_PBUFS
    netif_->loop_cnt_current = 0;
#endif
    if (looped)
        pbuf_free(looped);
#endif
}

bool StackNetif::acceptsInbound(std::span<const std::uint8_t> packet) const
{
    if (packet.empty())
        return false;
    const int version = packet[0] >> 4;
    if (version == 4) {
        // 20 bytes are the smallest IPv4 header; the destination address is in bytes 16 to 19.
        if (!hasV4_ || packet.size() < 20)
            return false;
        return std::memcmp(packet.data() + 16, v4_.data(), 4) == 0;
    }
    if (version == 6) {
        // The fixed IPv6 header has 40 bytes, with the destination in bytes 24 to 39.
        if (packet.size() < 40)
            return false;
        bool ours = false;
        for (const auto& a : v6_)
            ours = ours || std::memcmp(packet.data() + 24, a.data(), 16) == 0;
        if (!ours)
            return false;
        // Router and neighbour messages (ICMPv6 133–137) stay outside: the
        // interface keeps its addresses and MTU as configured.
        constexpr std::uint8_t icmp6 = 58;
        if (packet[6] == icmp6 && packet.size() > 40 && packet[40] >= 133 && packet[40] <= 137)
            return false;
        return true;
    }
    return false;
}

// Returns a copy the caller owns, or null when the packet is refused, is longer than a pbuf's
// 16-bit length can hold, or finds no memory. It touches no stack state that needs the core lock,
// so queueInput() calls it without.
pbuf* StackNetif::copyInbound(std::span<const std::uint8_t> packet) const
{
    if (!acceptsInbound(packet) || packet.size() > 0xffff)
        return nullptr;
    // PBUF_RAM gives one contiguous block, so a single memcpy fills it.
    pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_RAM);
    if (p)
        std::memcpy(p->payload, packet.data(), packet.size());
    return p;
}

// Takes over the pbuf in every case: the stack owns it after ERR_OK, otherwise it is freed here.
void StackNetif::inputLocked(pbuf* p)
{
    if (!added_) {
        pbuf_free(p);
        return;
    }
    if (netif_->input(p, netif_.get()) != ERR_OK)
        pbuf_free(p);
}

void StackNetif::input(std::span<const std::uint8_t> packet)
{
    pbuf* p = copyInbound(packet);
    if (!p)
        return;
    LwipCore::Lock lock;
    inputLocked(p);
}

void StackNetif::queueInput(std::span<const std::uint8_t> packet)
{
    PendingIn& pending = pendingIn();
    // Flushes the other interface's packets, since flushInput() delivers to the recorded owner and
    // not to the object it is called on.
    if (pending.owner != this)
        flushInput();
    pbuf* p = copyInbound(packet);
    if (!p)
        return;
    pending.owner = this;
    pending.packets.push_back(p);
}

void StackNetif::flushInput()
{
    PendingIn& pending = pendingIn();
    if (pending.packets.empty())
        return;
    StackNetif* owner = pending.owner;
    LwipCore::Lock lock;
    for (pbuf* p : pending.packets)
        owner->inputLocked(p);
    pending.packets.clear();
}

void StackNetif::flushOutput()
{
    PendingOutput& pending = pendingOut();
    // Reset before the empty check, so the next packet queues a new flush even when this one finds
    // nothing.
    pending.flushQueued = false;
    if (pending.packets.empty())
        return;
    thread_local std::vector<std::span<const std::uint8_t>> spans;
    spans.clear();
    for (const auto& [offset, size] : pending.packets)
        spans.emplace_back(pending.bytes.data() + offset, size);
    // The spans point into pending.bytes, which is cleared next, so the sink can use them only
    // during the call.
    pending.owner->outBatch_(spans);
    pending.packets.clear();
    pending.bytes.clear();
}

// Our rewrites of an outbound packet at `offset` in `bytes` (its end):
// the window scale of a SYN, and the SACK options, which only SYNs and
// acknowledgements without data get (both small).
void StackNetif::mend(std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    constexpr std::size_t largestBare = 40 + 60; // IPv6 and a full TCP header
    // Works in place through a span, so the packet keeps its length here; the SACK rewrite below
    // may change it.
    TcpWindow::widenSyn({bytes.data() + offset, bytes.size() - offset});
    if (bytes.size() - offset > largestBare)
        return;
    thread_local std::vector<std::uint8_t> packet;
    packet.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
    if (TcpSack::rewrite(packet)) {
        bytes.resize(offset);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
}

void StackNetif::send(pbuf* p)
{
    if (outBatch_) {
        PendingOutput& pending = pendingOut();
        if (pending.owner != this && !pending.packets.empty())
            flushOutput();
        // The first packet under a lock queues the flush and later ones join it. Without a lock of
        // this thread, the packet falls through to out_.
        if (pending.flushQueued || LwipCore::atRelease(&StackNetif::flushOutput)) {
            pending.flushQueued = true;
            pending.owner = this;
            const std::size_t offset = pending.bytes.size();
            pending.bytes.resize(offset + p->tot_len);
            pbuf_copy_partial(p, pending.bytes.data() + offset, p->tot_len, 0);
            mend(pending.bytes, offset);
            // The size is taken after mend(): a packet that grows from 60 to 72 bytes is recorded
            // as (0, 72), and the next one starts at 72.
            pending.packets.emplace_back(offset, pending.bytes.size() - offset);
            return;
        }
    }
    if (!out_)
        return;
    // Reused for the thread's next packet, so the sink can read the bytes only during the call.
    thread_local std::vector<std::uint8_t> flat;
    flat.resize(p->tot_len);
    pbuf_copy_partial(p, flat.data(), p->tot_len, 0);
    mend(flat, 0);
    out_(flat);
}

} // namespace wg
