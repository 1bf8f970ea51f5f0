/*
 * Joins two interfaces of one IP stack through a packet queue and runs small TCP and UDP servers
 * on one of them. What either interface sends goes through route() into the queue, and
 * deliverLoop() on its own thread feeds it to the interface it is addressed to. The servers are
 * callbacks of the stack: each accepted TCP connection carries a heap-allocated Conn, and pump()
 * moves its data and ends it. Servers are started and stopped under the stack's lock, while the
 * queue has a mutex of its own.
 */
#include "StackPair.h"
#include "TestDnsServer.h"

#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"

#include <cstring>

namespace wg::test {
namespace {

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return IpAddress::v4({a, b, c, d});
}

// One accepted server connection: what it still has to send, and how.
struct Conn {
    StackPair* pair;
    int port;
    std::string pending; // echo: received, not yet taken by tcp_write
    std::int64_t toSend = 0; // source: bytes left
    bool peerClosed = false;
};

// Sends whatever the connection owes and fits the send buffer, and is called again on each accept,
// receive and acknowledged send, so a full buffer only pauses it. It may close the connection and
// delete `c`, so callers must touch neither afterwards.
void pump(tcp_pcb* pcb, Conn* c)
{
    if (pcb->snd_wnd > c->pair->widestClientWindow)
        c->pair->widestClientWindow = pcb->snd_wnd;
    if (c->port == 7) {
        while (!c->pending.empty()) {
            // tcp_write() takes a 16-bit length, hence the cap: with 100000 bytes pending and
            // 50000 free in the send buffer, n is 50000.
            const auto n = static_cast<u16_t>(std::min<std::size_t>({c->pending.size(), tcp_sndbuf(pcb), 0xffff}));
            if (n == 0 || tcp_write(pcb, c->pending.data(), n, TCP_WRITE_FLAG_COPY) != ERR_OK)
                break;
            c->pending.erase(0, n);
            // The receive window reopens only for bytes already echoed, so a client that doesn't
            // read its echo is slowed down instead of growing `pending` without end.
            tcp_recved(pcb, n);
        }
    } else if (c->port == 19) {
        static const std::string chunk(16384, 'x');
        while (c->toSend > 0) {
            // With 40000 bytes to send and enough buffer, the rounds write 16384, 16384 and 7232.
            const auto n = static_cast<u16_t>(
                std::min<std::int64_t>({c->toSend, static_cast<std::int64_t>(tcp_sndbuf(pcb)), 16384}));
            if (n == 0 || tcp_write(pcb, chunk.data(), n, TCP_WRITE_FLAG_COPY) != ERR_OK)
                break;
            c->toSend -= n;
        }
    }
    tcp_output(pcb);
    // Echo and discard wait for the client to close, echo also until everything is sent back; the
    // source ends by itself once its last byte is written.
    const bool done = (c->port == 7 && c->peerClosed && c->pending.empty()) || (c->port == 19 && c->toSend == 0) ||
                      (c->port == 9 && c->peerClosed);
    if (done) {
        // Detach before the delete: after tcp_close() the stack may keep the pcb until its last
        // data is through, and must not call back with a freed `c`.
        tcp_arg(pcb, nullptr);
        tcp_recv(pcb, nullptr);
        tcp_sent(pcb, nullptr);
        tcp_err(pcb, nullptr);
        delete c;
        if (tcp_close(pcb) != ERR_OK)
            tcp_abort(pcb);
    }
}

err_t onRecv(void* arg, tcp_pcb* pcb, pbuf* p, err_t)
{
    auto* c = static_cast<Conn*>(arg);
    if (!c) {
        if (p)
            pbuf_free(p);
        return ERR_OK;
    }
    // A null pbuf is how the stack reports that the peer closed its side.
    if (!p) {
        c->peerClosed = true;
        pump(pcb, c);
        return ERR_OK;
    }
    // Echo data is kept without reopening the window, which pump() does later; the other ports
    // take their bytes at once.
    if (c->port == 7) {
        std::string data(p->tot_len, '\0');
        pbuf_copy_partial(p, data.data(), p->tot_len, 0);
        c->pending += data;
    } else {
        if (c->port == 9)
            c->pair->discarded += p->tot_len;
        tcp_recved(pcb, p->tot_len);
    }
    pbuf_free(p);
    pump(pcb, c);
    return ERR_OK;
}

err_t onSent(void* arg, tcp_pcb* pcb, u16_t)
{
    if (auto* c = static_cast<Conn*>(arg))
        pump(pcb, c);
    return ERR_OK;
}

// The stack has already freed the pcb when it calls this, so only the Conn is left to release.
void onErr(void* arg, err_t)
{
    delete static_cast<Conn*>(arg);
}

// The argument of a listening pcb, made in startServers() and deleted in stopServers(). A Conn
// copies its values and doesn't point back to it.
struct Listener {
    StackPair* pair;
    int port;
};

err_t onAccept(void* arg, tcp_pcb* pcb, err_t err)
{
    if (err != ERR_OK || !pcb)
        return ERR_VAL;
    auto* l = static_cast<Listener*>(arg);
    auto* c = new Conn{l->pair, l->port, {}, 0, false};
    ++l->pair->serverConnections;
    if (l->port == 19)
        c->toSend = l->pair->sourceBytes;
    tcp_arg(pcb, c);
    tcp_recv(pcb, &onRecv);
    tcp_sent(pcb, &onSent);
    tcp_err(pcb, &onErr);
    // The source has to start here, as its client may never send anything.
    pump(pcb, c);
    return ERR_OK;
}

void onUdpEcho(void*, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    // udp_sendto() leaves the pbuf with the caller, so it is freed here.
    udp_sendto(pcb, p, addr, port);
    pbuf_free(p);
}

void onDns(void*, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    std::vector<std::uint8_t> q(p->tot_len);
    pbuf_copy_partial(p, q.data(), p->tot_len, 0);
    pbuf_free(p);
    static const TestDnsServer::Records records = {
        {"echo.test", {10, 9, 0, 1}},
        {"far.test", {192, 0, 2, 1}},
        {"dual.test", {10, 9, 0, 1}},
        {"dual.test", {0xfd, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    const auto r = TestDnsServer::respond(q, records);
    if (!r)
        return;
    pbuf* out = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(r->size()), PBUF_RAM);
    pbuf_take(out, r->data(), static_cast<u16_t>(r->size()));
    udp_sendto(pcb, out, addr, port);
    pbuf_free(out);
}

} // namespace

StackPair::StackPair()
{
    auto sink = [this](std::span<const std::uint8_t> packet) { route(packet); };
    client_ = std::move(StackNetif::create({v4(10, 9, 0, 2), *IpAddress::parse("fd09::2")}, 1420, sink).netif);
    server_ = std::move(StackNetif::create({v4(10, 9, 0, 1), *IpAddress::parse("fd09::1")}, 1420, sink).netif);
    // Started only after both interfaces exist, because deliverLoop() uses both.
    thread_ = std::thread([this] { deliverLoop(); });
    startServers();
}

StackPair::~StackPair()
{
    // The order matters: the servers go while packets still flow, then the thread is joined, and
    // only then are the interfaces it feeds removed.
    stopServers();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        cv_.notify_all();
    }
    thread_.join();
    client_->remove();
    server_->remove();
}

void StackPair::route(std::span<const std::uint8_t> packet)
{
    if (cut)
        return;
    std::lock_guard lock(mutex_);
    // Beyond 4096 waiting packets new ones are dropped, as on a congested link; TCP sends them
    // again.
    if (queue_.size() < 4096)
        queue_.emplace_back(packet.begin(), packet.end());
    cv_.notify_one();
}

void StackPair::deliverLoop()
{
    for (;;) {
        std::vector<std::uint8_t> packet;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            // Taken out so that the mutex is free during input(): the stack may answer from within
            // it, and that answer comes back through route(), which locks the same mutex.
            packet = std::move(queue_.front());
            queue_.pop_front();
        }
        if (client_->acceptsInbound(packet))
            client_->input(packet);
        else
            server_->input(packet);
    }
}

void StackPair::startServers()
{
    LwipCore::Lock lock;
    for (const int port : {7, 9, 19}) {
        tcp_pcb* pcb = tcp_new_ip_type(IPADDR_TYPE_ANY);
        tcp_bind_netif(pcb, server_->handle());
        tcp_bind(pcb, IP_ANY_TYPE, static_cast<u16_t>(port));
        // tcp_listen() replaces the pcb with a smaller one and frees the old, so the argument, the
        // callback and the stored pointer must all use the returned one.
        pcb = tcp_listen(pcb);
        tcp_arg(pcb, new Listener{this, port});
        tcp_accept(pcb, &onAccept);
        pcbs_.push_back(pcb);
    }
    for (const int port : {7, 53}) {
        udp_pcb* pcb = udp_new_ip_type(IPADDR_TYPE_ANY);
        udp_bind_netif(pcb, server_->handle());
        udp_bind(pcb, IP_ANY_TYPE, static_cast<u16_t>(port));
        udp_recv(pcb, port == 7 ? &onUdpEcho : &onDns, nullptr);
        pcbs_.push_back(pcb);
    }
}

void StackPair::stopServers()
{
    LwipCore::Lock lock;
    for (std::size_t i = 0; i < pcbs_.size(); ++i) {
        // pcbs_ holds the three TCP listeners first, then the UDP pcbs. A change to the port lists
        // in startServers() has to be matched here.
        if (i < 3) {
            auto* pcb = static_cast<tcp_pcb*>(pcbs_[i]);
            delete static_cast<Listener*>(pcb->callback_arg);
            tcp_close(pcb);
        } else {
            udp_remove(static_cast<udp_pcb*>(pcbs_[i]));
        }
    }
    pcbs_.clear();
}

} // namespace wg::test
