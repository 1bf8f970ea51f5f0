#include "tunnel/UdpForward.h"

#include "device/Logger.h"
#include "tunnel/ForwardStats.h"
#include "tunnel/LocalPeerOwner.h"
#include "tunnel/LoopbackSocket.h"
#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"
#include "tunnel/StackNetif.h"

#include <cerrno>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wg {

namespace {
constexpr std::size_t datagramBuffer = 65535;
}

struct UdpForward::Callbacks {
    // lwIP calls this with the core lock held and hands over p, which must be freed on every path.
    // Without an owner the datagram is dropped.
    static void received(void* arg, udp_pcb*, pbuf* p, const ip_addr_t*, u16_t)
    {
        auto* f = static_cast<UdpForward*>(arg);
        const auto owner = f->lock_->current();
        if (owner && f->socket_.fd() >= 0) {
            const void* data = p->payload;
            // A chained pbuf holds the datagram in pieces, while sendto needs it in one. tot_len
            // is 16 bits wide, so it always fits into down_.
            if (p->next) {
                pbuf_copy_partial(p, f->down_.data(), p->tot_len, 0);
                data = f->down_.data();
            }
            ::sendto(f->socket_.fd(), data, p->tot_len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&*owner),
                     sizeof(sockaddr_in));
        }
        pbuf_free(p);
    }
};

UdpForward::Opened UdpForward::open(EventLoop& loop, StackNetif& netif, ForwardStats& stats, int port,
                                    const IpEndpoint& target, UdpLock::Clock clock)
{
    const auto bound = LoopbackSocket::open(SOCK_DGRAM, port);
    if (bound.fd < 0)
        return {nullptr, bound.error};
    std::shared_ptr<UdpForward> forward(new UdpForward(loop, stats, bound.fd, bound.port, std::move(clock)));

    {
        LwipCore::Lock lock;
        ip_addr_t to;
        LwipCore::toLwip(target.address, to);
        udp_pcb* pcb = udp_new_ip_type(IP_GET_TYPE(&to));
        if (!pcb)
            return {nullptr, "dial udp " + target.toString() + ": kein Speicher"};
        // Ties the socket to this tunnel's interface, so that routing cannot pick that of another
        // tunnel in the process.
        udp_bind_netif(pcb, netif.handle());
        ip_addr_t any;
        ip_addr_set_any(IP_IS_V6_VAL(to), &any);
        // Tries up to 16 random ports. If all are taken the pcb stays unbound and udp_connect
        // picks a port itself.
        for (int tries = 0; tries < 16 && udp_bind(pcb, &any, LwipCore::randomPort()) != ERR_OK; ++tries) { }
        // Once connected, lwIP delivers only datagrams that come from the target's address and
        // port.
        if (udp_connect(pcb, &to, target.port) != ERR_OK) {
            udp_remove(pcb);
            return {nullptr, "dial udp " + target.toString() + ": kein Weg zum Ziel"};
        }
        udp_recv(pcb, &Callbacks::received, forward.get());
        // Set only after the last failure exit: until then pcb is removed by hand and the
        // destructor leaves it alone.
        forward->pcb_ = pcb;
        // IPv4 counts its own header in the 16-bit length, giving 65507 bytes; IPv6 does not,
        // giving 65527.
        forward->maxPayload_ = target.address.isV4() ? 65535 - 20 - 8 : 65535 - 8;
    }

    // Weak, because a shared pointer inside the socket's own callback would keep the forward alive
    // forever.
    std::weak_ptr<UdpForward> weak = forward;
    loop.post([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->socket_.watch(EPOLLIN, [weak](std::uint32_t) {
            if (const auto s = weak.lock())
                s->onReadable();
        });
    });
    return {forward, {}};
}

UdpForward::UdpForward(EventLoop& loop, ForwardStats& stats, int fd, std::uint16_t port, UdpLock::Clock clock)
    : loop_(loop)
    , stats_(stats)
    , socket_(loop, fd)
    , port_(port)
    , lock_(std::make_shared<UdpLock>(std::move(clock)))
    , up_(datagramBuffer)
    , down_(datagramBuffer)
{
}

UdpForward::~UdpForward()
{
    if (pcb_) {
        LwipCore::Lock lock;
        udp_remove(pcb_);
    }
}

void UdpForward::close()
{
    // The host socket is read on the loop thread and written from the
    // tunnel socket's callback: that goes first.
    const auto self = shared_from_this();
    // Clearing pcb_ under the core lock makes onReadable stop and keeps the destructor from
    // removing it twice.
    socket_.close([this] {
        LwipCore::Lock lock;
        if (pcb_)
            udp_remove(pcb_);
        pcb_ = nullptr;
    });
}

// Looks up who owns the sending socket, which admit asks for only when ownership would change. A
// refusal is remembered for one second, so a foreign sender's burst of 500 datagrams in that time
// costs one lookup. Runs with the UdpLock's mutex held and must not call lock_.
bool UdpForward::vet(const sockaddr_in& sender)
{
    const auto now = std::chrono::steady_clock::now();
    if (foreign_ && UdpLock::sameSender(*foreign_, sender) && now - foreignAt_ < std::chrono::seconds(1))
        return false;
    if (LocalPeerOwner::isOwnUser(LocalPeerOwner::Protocol::Udp, sender, LoopbackSocket::address(port_)))
        return true;
    foreign_ = sender;
    foreignAt_ = now;
    return false;
}

void UdpForward::dropped()
{
    const auto count = ++stats_.udpForeignDropped;
    // Logs at 1, 1000, 2000 and so on. The count lies in the shared stats_, so drops on other
    // forwards move it too.
    if (count == 1 || count % 1000 == 0) {
        Logger::standardLog("UDP-Weiterleitung 127.0.0.1:" + std::to_string(port_) + ": bisher " +
                            std::to_string(count) + " Datagramme fremder lokaler Absender verworfen");
    }
}

void UdpForward::onReadable()
{
    // At most 64 datagrams a call, so a busy sender does not keep the loop from its other work.
    for (int round = 0; round < 64 && !socket_.closed(); ++round) {
        sockaddr_in sender{};
        socklen_t len = sizeof sender;
        const ssize_t n =
            ::recvfrom(socket_.fd(), up_.data(), up_.size(), 0, reinterpret_cast<sockaddr*>(&sender), &len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Comes before the size check, so an oversized datagram still claims the forward or renews
        // its owner's time.
        if (!lock_->admit(sender, [this](const sockaddr_in& s) { return vet(s); })) {
            dropped();
            continue;
        }
        // What one IP packet cannot carry cannot be sent (65535 bytes less
        // the IP and UDP headers).
        if (n > maxPayload_)
            continue;
        LwipCore::Lock lock;
        if (!pcb_)
            return;
        // PBUF_REF copies nothing: p points into up_, which must stay unchanged until udp_send
        // returns. The next round overwrites it.
        pbuf* p = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(n), PBUF_REF);
        if (!p)
            continue;
        p->payload = up_.data();
        udp_send(pcb_, p);
        pbuf_free(p);
    }
}

} // namespace wg
