/*
 * Carries bytes between an accepted local socket and a TCP connection that lwIP opens through the
 * tunnel. Upward, pumpUp() reads the socket and writes to the stack; downward, received() queues
 * pbufs and flushDown() writes them to the socket. Each direction ends on its own through endUp()
 * or endDown(), and checkDone() posts the teardown once both have. Loop handlers and stack
 * callbacks share the state under the core lock, while hooks run on the loop without it. The relay
 * holds a reference to itself in keep_ from start() until teardown().
 */
#include "tunnel/TcpRelay.h"

#include "device/Logger.h"
#include "tunnel/ForwardKey.h"
#include "tunnel/ForwardStats.h"
#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"
#include "tunnel/StackNetif.h"
#include "tunnel/TcpWindow.h"

#include <algorithm>
#include <cerrno>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace wg {
namespace {

std::string errorText(err_t e)
{
    switch (e) {
    case ERR_RST:
        return "Verbindung vom Ziel abgewiesen";
    case ERR_ABRT:
        return "Verbindung abgebrochen";
    case ERR_RTE:
        return "kein Weg zum Ziel";
    case ERR_MEM:
    case ERR_BUF:
        return "kein Speicher";
    default:
        return "Verbindungsfehler " + std::to_string(static_cast<int>(e));
    }
}

} // namespace

// The stack calls these with the core lock held and the relay as a raw pointer. That pointer stays
// valid because teardown() clears the callbacks before it gives up keep_.
struct TcpRelay::Callbacks {
    static err_t connected(void* arg, tcp_pcb*, err_t)
    {
        auto* r = static_cast<TcpRelay*>(arg);
        if (r && r->keep_)
            r->onConnected();
        return ERR_OK;
    }

    static err_t received(void* arg, tcp_pcb* pcb, pbuf* p, err_t)
    {
        auto* r = static_cast<TcpRelay*>(arg);
        if (!r || !r->keep_) {
            if (p) {
                TcpWindow::open(pcb, p->tot_len);
                pbuf_free(p);
            }
            return ERR_OK;
        }
        // A null pbuf is lwIP's sign that the target has finished sending. If data is still
        // queued, flushDown() ends the direction after writing the last of it.
        if (!p) {
            r->remoteEnded_ = true;
            if (r->downQueue_.empty())
                r->endDown();
            r->checkDone();
            return ERR_OK;
        }
        // Nobody is left to read this, so the data counts as consumed and is dropped.
        if (r->downDone_ || r->fd_ < 0) {
            TcpWindow::open(pcb, p->tot_len);
            pbuf_free(p);
            return ERR_OK;
        }
        // The queue now owns the pbuf. TcpWindow::open is called for its bytes when they are
        // written or dropped, not here, so a slow local client holds the target back.
        r->downQueue_.push_back(p);
        r->requestFlush();
        return ERR_OK;
    }

    // The target acknowledged data: room in the send buffer, refilled from
    // the local socket on the loop thread.
    static err_t sent(void* arg, tcp_pcb*, u16_t)
    {
        auto* r = static_cast<TcpRelay*>(arg);
        if (r && r->keep_ && r->fd_ >= 0)
            r->requestPump();
        return ERR_OK;
    }

    // Every pollInterval: data held back after the stack ran out of memory
    // goes out even when nothing is in flight whose acknowledgement would
    // bring the relay back.
    static err_t poll(void* arg, tcp_pcb*)
    {
        auto* r = static_cast<TcpRelay*>(arg);
        if (r && r->keep_ && r->fd_ >= 0) {
            r->pumpUp();
            if (!r->downBlocked_ && !r->downQueue_.empty())
                r->flushDown();
            r->checkDone();
        }
        return ERR_OK;
    }

    static void failed(void* arg, err_t e)
    {
        auto* r = static_cast<TcpRelay*>(arg);
        if (!r || !r->keep_)
            return;
        // dialFailed() resets keep_, so this copy keeps the relay alive until the callback
        // returns.
        const auto self = r->keep_;
        r->pcb_ = nullptr; // already freed by the stack
        if (r->phase_ == Phase::Dialling) {
            r->dialFailed(errorText(e));
            return;
        }
        // Treated as the target's end: data that already arrived still goes to the local client,
        // while the upward direction stops at once.
        r->remoteEnded_ = true;
        r->endUp();
        if (r->downQueue_.empty())
            r->endDown();
        else
            r->requestFlush();
        r->checkDone();
    }
};

TcpRelay::TcpRelay(EventLoop& loop, StackNetif& netif, ForwardStats& stats, int localFd, IpEndpoint remote, Hooks hooks)
    : loop_(loop)
    , netif_(netif)
    , stats_(stats)
    , remote_(std::move(remote))
    , remoteText_(ForwardKey::joinHostPort(remote_.address.toString(), remote_.port))
    , hooks_(std::move(hooks))
    , fd_(localFd)
{
}

TcpRelay::~TcpRelay()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!downQueue_.empty()) {
        LwipCore::Lock lock;
        for (auto* p : downQueue_)
            pbuf_free(p);
    }
}

std::shared_ptr<TcpRelay> TcpRelay::start(EventLoop& loop, StackNetif& netif, ForwardStats& stats, int localFd,
                                          const IpEndpoint& remote, Hooks hooks)
{
    std::shared_ptr<TcpRelay> relay(new TcpRelay(loop, netif, stats, localFd, remote, std::move(hooks)));
    std::weak_ptr<TcpRelay> weak = relay;
    {
        LwipCore::Lock lock;
        // The self-reference keeps the relay alive without help from the caller; teardown() drops
        // it.
        relay->keep_ = relay;
        // Edge-triggered, for the relay's whole life: the relay remembers
        // what the socket offered and reads or writes when it has room.
        relay->watch_ = loop.watch(localFd, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, [weak](std::uint32_t events) {
            // r is declared before the lock and so outlives it: if teardown() drops the last other
            // reference, the destructor runs with the core lock released.
            if (const auto r = weak.lock()) {
                LwipCore::Lock core;
                r->onEvents(events);
            }
        });
        if (relay->watch_ == 0) {
            relay->dialFailed(errorText(ERR_MEM));
            return relay;
        }
        relay->dial();
        // dial() may have failed already, and then no timer is needed.
        if (relay->phase_ == Phase::Dialling) {
            relay->dialTimer_ = loop.after(dialTimeout, [weak] {
                if (const auto r = weak.lock()) {
                    LwipCore::Lock core;
                    if (r->phase_ == Phase::Dialling)
                        r->dialFailed("Zeitüberschreitung beim Verbindungsaufbau");
                }
            });
        }
    }
    return relay;
}

void TcpRelay::dial()
{
    ip_addr_t to;
    LwipCore::toLwip(remote_.address, to);
    pcb_ = tcp_new_ip_type(IP_GET_TYPE(&to));
    if (!pcb_) {
        dialFailed(errorText(ERR_MEM));
        return;
    }
    // Ties the connection to this tunnel's interface, whichever interface is the default.
    tcp_bind_netif(pcb_, netif_.handle());
    ip_addr_t any;
    ip_addr_set_any(IP_IS_V6_VAL(to), &any);
    // A random port may be taken, so up to 16 are tried. If none can be bound, the port stays 0
    // and tcp_connect chooses one itself.
    for (int tries = 0; tries < 16 && tcp_bind(pcb_, &any, LwipCore::randomPort()) != ERR_OK; ++tries) { }
    tcp_arg(pcb_, this);
    tcp_err(pcb_, &Callbacks::failed);
    tcp_recv(pcb_, &Callbacks::received);
    tcp_sent(pcb_, &Callbacks::sent);
    tcp_poll(pcb_, &Callbacks::poll, pollInterval);
    tcp_nagle_disable(pcb_);
    // ERR_OK means only that the attempt has begun; its outcome arrives through connected() or
    // failed(), or the dial timer ends it.
    const err_t e = tcp_connect(pcb_, &to, remote_.port, &Callbacks::connected);
    if (e != ERR_OK) {
        // tcp_abort calls the error callback, which would report an aborted connection instead of
        // the real reason e.
        tcp_arg(pcb_, nullptr);
        tcp_err(pcb_, nullptr);
        tcp_abort(pcb_);
        pcb_ = nullptr;
        dialFailed(errorText(e));
    }
}

void TcpRelay::dialFailed(const std::string& reason)
{
    // An empty keep_ means the relay was torn down already, so the failure is not reported a
    // second time.
    const auto self = keep_;
    if (!self)
        return;
    teardown(false);
    const std::string line = "forward " + remoteText_ + ": " + reason;
    // Posted because the core lock is held here, and the hook has to run without it.
    loop_.post([self, line] {
        Logger::standardLog(line);
        if (self->hooks_.ended)
            self->hooks_.ended(self);
    });
}

void TcpRelay::onConnected()
{
    phase_ = Phase::Relaying;
    TcpWindow::adopt(pcb_);
    if (dialTimer_) {
        loop_.cancel(dialTimer_);
        dialTimer_ = 0;
    }
    const auto self = keep_;
    // The connected hook may refuse the relay, so nothing is read from the local socket until it
    // has answered and upStarted_ is set.
    loop_.post([self] {
        const bool admitted = !self->hooks_.connected || self->hooks_.connected(self);
        LwipCore::Lock lock;
        // The relay may have been closed while the hook ran without the lock.
        if (self->phase_ != Phase::Relaying)
            return;
        if (!admitted) {
            self->teardown(false);
            return;
        }
        self->upStarted_ = true;
        // The client may have sent data during the dial. That edge is not reported again, but
        // onEvents() remembered it in localReadable_.
        self->pumpUp();
        self->checkDone();
    });
}

void TcpRelay::onEvents(std::uint32_t events)
{
    if (fd_ < 0)
        return;
    // Errors and hang-ups also end the wait, so the next sendmsg finds out what happened.
    if (downBlocked_ && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        downBlocked_ = false;
        flushDown();
    }
    // End of input and errors count as readable too, because the read in pumpUp() is what detects
    // them.
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))
        localReadable_ = true;
    pumpUp();
    checkDone();
}

// Returns false when the connection is unusable. A full send buffer or a lack of memory returns
// true with taken below size, and the caller keeps the rest.
bool TcpRelay::writeUp(const std::uint8_t* data, std::size_t size, std::size_t& taken)
{
    taken = 0;
    while (taken < size) {
        // tcp_write takes a 16-bit length. With ample room, 100000 bytes go as 65535 and then
        // 34465.
        const std::size_t room = std::min<std::size_t>(TcpWindow::sendRoom(pcb_), 0xffff);
        if (room == 0)
            return true;
        const auto chunk = static_cast<u16_t>(std::min(size - taken, room));
        // Copied by the stack, since the caller reuses its buffer while the segments may still
        // need sending again.
        const err_t e = tcp_write(pcb_, data + taken, chunk, TCP_WRITE_FLAG_COPY);
        if (e == ERR_MEM)
            return true;
        if (e != ERR_OK)
            return false;
        taken += chunk;
        upBytes_ += chunk;
    }
    return true;
}

// Sends what an earlier read left over. With 1000 bytes pending and 600 taken, the last 400 stay
// at the front for the next attempt.
void TcpRelay::pumpPending()
{
    if (upPending_.empty() || !pcb_ || upDone_)
        return;
    std::size_t taken = 0;
    const bool ok = writeUp(upPending_.data(), upPending_.size(), taken);
    upPending_.erase(upPending_.begin(), upPending_.begin() + static_cast<std::ptrdiff_t>(taken));
    tcp_output(pcb_);
    if (!ok) {
        upPending_.clear();
        endUp();
    }
}

void TcpRelay::pumpUp()
{
    if (upDone_ || !upStarted_ || phase_ != Phase::Relaying || fd_ < 0)
        return;
    if (!pcb_) {
        endUp();
        return;
    }
    pumpPending();
    // New data must not overtake the remainder, so nothing is read while some is left.
    if (upDone_ || !upPending_.empty())
        return;
    // Shared by the relays of a thread, which works because no bytes stay in it between calls: a
    // remainder moves to upPending_.
    static thread_local std::vector<std::uint8_t> buffer(64 * 1024);
    while (localReadable_) {
        // Reading no more than the stack has room for leaves the rest in the kernel, which slows
        // the client down. On a break here localReadable_ stays true, as the edge-triggered watch
        // will not repeat the event.
        const std::size_t room = TcpWindow::sendRoom(pcb_);
        if (room == 0)
            break; // the acknowledgement brings the relay back
        const ssize_t n = ::read(fd_, buffer.data(), std::min(room, buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Cleared only once the socket is drained; from here on new data raises a new event.
            localReadable_ = false;
            break;
        }
        // The client finished sending (0) or the read failed. Data already written is sent before
        // the direction ends.
        if (n <= 0) {
            tcp_output(pcb_);
            endUp();
            return;
        }
        std::size_t taken = 0;
        const bool ok = writeUp(buffer.data(), static_cast<std::size_t>(n), taken);
        if (!ok) {
            endUp();
            return;
        }
        if (taken < static_cast<std::size_t>(n)) {
            upPending_.assign(buffer.begin() + static_cast<std::ptrdiff_t>(taken), buffer.begin() + n);
            break;
        }
    }
    // tcp_write only queues, so one call here sends what the whole loop gathered.
    tcp_output(pcb_);
}

void TcpRelay::requestFlush()
{
    // While the socket is blocked, its EPOLLOUT event resumes the writing; a flush already queued
    // will take the new data along.
    if (downBlocked_ || flushQueued_)
        return;
    // The loop thread writes what a burst of inbound packets brought, once:
    // a write to the local socket runs the client's side of the loopback
    // connection too, which would otherwise slow the thread that takes
    // packets from the tunnel.
    flushQueued_ = true;
    const auto self = keep_;
    loop_.post([self] {
        LwipCore::Lock lock;
        // Cleared under the lock before writing, so data that arrives afterwards queues another
        // flush.
        self->flushQueued_ = false;
        if (self->phase_ == Phase::Closed)
            return;
        self->flushDown();
        self->checkDone();
    });
}

void TcpRelay::requestPump()
{
    // Several acknowledgements in a row lead to one posted pump.
    if (pumpQueued_ || upDone_)
        return;
    pumpQueued_ = true;
    const auto self = keep_;
    loop_.post([self] {
        LwipCore::Lock lock;
        self->pumpQueued_ = false;
        if (self->phase_ == Phase::Closed)
            return;
        self->pumpUp();
        self->checkDone();
    });
}

void TcpRelay::flushDown()
{
    while (!downQueue_.empty() && fd_ >= 0 && !downDone_) {
        constexpr int maxIov = 64;
        iovec iov[maxIov];
        int count = 0;
        // Skips what earlier writes sent. With downOffset_ 1500 and a chain of two 1000-byte
        // pbufs, the first is passed over and the second starts at 500.
        std::size_t skip = downOffset_;
        for (auto it = downQueue_.begin(); it != downQueue_.end() && count < maxIov; ++it) {
            for (pbuf* q = *it; q && count < maxIov; q = q->next) {
                if (skip >= q->len) {
                    skip -= q->len;
                    continue;
                }
                iov[count].iov_base = static_cast<std::uint8_t*>(q->payload) + skip;
                iov[count].iov_len = q->len - skip;
                ++count;
                skip = 0;
            }
        }
        // A client that reset its connection must not raise SIGPIPE.
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Stops flushing until onEvents() sees the socket writable again; data that arrives
            // meanwhile just joins the queue.
            downBlocked_ = true;
            return;
        }
        if (n < 0) {
            endDown();
            return;
        }
        std::size_t done = static_cast<std::size_t>(n);
        downBytes_ += n;
        // Spreads the written bytes over the queue. With two packets of 1000, downOffset_ 400 and
        // 1000 written, the first takes 600 and is freed, and the second is left at offset 400.
        while (done > 0 && !downQueue_.empty()) {
            pbuf* head = downQueue_.front();
            const std::size_t left = head->tot_len - downOffset_;
            const std::size_t used = std::min(left, done);
            downOffset_ += used;
            done -= used;
            // After failed() there is no connection left, but its queued data is still written.
            if (pcb_)
                TcpWindow::open(pcb_, used);
            if (downOffset_ == head->tot_len) {
                pbuf_free(head);
                downQueue_.pop_front();
                downOffset_ = 0;
            }
        }
    }
    if (downQueue_.empty() && remoteEnded_)
        endDown();
}

void TcpRelay::endUp()
{
    if (upDone_)
        return;
    // Set once, so the bytes enter the statistics once.
    upDone_ = true;
    stats_.bytesUp += upBytes_;
    upPending_.clear();
    // Closes the sending half: the target gets a FIN after the queued data and can still send its
    // own.
    if (pcb_)
        tcp_shutdown(pcb_, 0, 1);
}

void TcpRelay::endDown()
{
    if (downDone_)
        return;
    downDone_ = true;
    stats_.bytesDown += downBytes_;
    for (auto* p : downQueue_) {
        // Dropped data counts as consumed too, so the target is not left waiting for window space.
        if (pcb_)
            TcpWindow::open(pcb_, p->tot_len);
        pbuf_free(p);
    }
    downQueue_.clear();
    downOffset_ = 0;
    // The client sees end of file but can go on sending.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

void TcpRelay::checkDone()
{
    if (!upDone_ || !downDone_ || endPosted_ || phase_ == Phase::Closed)
        return;
    endPosted_ = true;
    const auto self = keep_;
    // Posted, because the caller may be inside a stack callback: teardown() can call tcp_abort,
    // after which lwIP expects such a callback to return ERR_ABRT, and these return ERR_OK.
    loop_.post([self] {
        {
            LwipCore::Lock lock;
            self->teardown(true);
        }
        if (self->hooks_.ended)
            self->hooks_.ended(self);
    });
}

// Needs the core lock and a reference held by the caller. Repeated calls do nothing.
void TcpRelay::teardown(bool graceful)
{
    if (phase_ == Phase::Closed)
        return;
    phase_ = Phase::Closed;
    if (dialTimer_) {
        loop_.cancel(dialTimer_);
        dialTimer_ = 0;
    }
    if (pcb_) {
        // After tcp_close the stack keeps the connection until its remaining data is delivered, so
        // no callback may point to the relay any more.
        tcp_arg(pcb_, nullptr);
        tcp_recv(pcb_, nullptr);
        tcp_sent(pcb_, nullptr);
        tcp_poll(pcb_, nullptr, 0);
        tcp_err(pcb_, nullptr);
        // tcp_close can fail for lack of memory; the connection is then reset, as it is when
        // graceful is false.
        if (!graceful || tcp_close(pcb_) != ERR_OK)
            tcp_abort(pcb_);
        pcb_ = nullptr;
    }
    for (auto* p : downQueue_)
        pbuf_free(p);
    downQueue_.clear();
    if (watch_) {
        // Unwatched before the descriptor is closed, since its number may be reused at once.
        loop_.unwatch(watch_);
        watch_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    keep_.reset(); // the caller holds its own reference
}

void TcpRelay::close()
{
    // Taken before the lock and released after it, so the relay cannot be destroyed inside the
    // locked part.
    const auto self = shared_from_this();
    LwipCore::Lock lock;
    if (phase_ == Phase::Closed)
        return;
    // Books the byte counts directly: endUp() and endDown() would also shut down each side, which
    // the reset below makes needless. The ended hook is not called from here.
    if (!upDone_) {
        upDone_ = true;
        stats_.bytesUp += upBytes_;
    }
    if (!downDone_) {
        downDone_ = true;
        stats_.bytesDown += downBytes_;
    }
    teardown(false);
}

} // namespace wg
