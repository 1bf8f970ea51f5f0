/*
 * Accepts connections on a loopback port and hands those of the own user to a callback. listen()
 * opens the socket on the caller's thread and posts resume(), which starts watching it on the
 * loop; from then on onAcceptable() takes connections as they come, and pause() stops the watch
 * for a moment when resources run out. Callbacks given to the loop hold weak references, so a
 * pending one does not keep the forward alive.
 */
#include "tunnel/TcpForward.h"

#include "device/Logger.h"
#include "tunnel/ForwardStats.h"
#include "tunnel/LocalPeerOwner.h"
#include "tunnel/LoopbackSocket.h"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wg {

TcpForward::Opened TcpForward::listen(EventLoop& loop, ForwardStats& stats, int port, Accepted accepted)
{
    const auto bound = LoopbackSocket::open(SOCK_STREAM, port);
    if (bound.fd < 0)
        return {nullptr, bound.error};
    std::shared_ptr<TcpForward> forward(new TcpForward(loop, stats, bound.fd, bound.port, std::move(accepted)));
    // Registered on the loop thread, which alone touches the listener from
    // now on; the caller may hold the tunnel's lock, so it does not wait.
    std::weak_ptr<TcpForward> weak = forward;
    loop.post([weak] {
        if (const auto self = weak.lock())
            self->resume();
    });
    return {forward, {}};
}

TcpForward::TcpForward(EventLoop& loop, ForwardStats& stats, int fd, std::uint16_t port, Accepted accepted)
    : loop_(loop)
    , stats_(stats)
    , socket_(loop, fd)
    , port_(port)
    , accepted_(std::move(accepted))
{
}

void TcpForward::close()
{
    // Keeps the object alive until the call ends, even if closing the socket drops another
    // reference.
    const auto self = shared_from_this();
    socket_.close();
}

void TcpForward::pause()
{
    // Out of descriptors or memory: try again shortly instead of spinning
    // on a listener that stays readable.
    socket_.unwatch();
    std::weak_ptr<TcpForward> weak = shared_from_this();
    loop_.after(std::chrono::milliseconds(100), [weak] {
        if (const auto self = weak.lock())
            self->resume();
    });
}

void TcpForward::resume()
{
    // The posted start or the retry timer may arrive after close(), or when the socket is already
    // watched.
    if (socket_.closed() || socket_.watched())
        return;
    std::weak_ptr<TcpForward> weak = shared_from_this();
    socket_.watch(EPOLLIN, [weak](std::uint32_t) {
        if (const auto self = weak.lock())
            self->onAcceptable();
    });
}

void TcpForward::onAcceptable()
{
    // At most 64 rounds per event, so a flood of connections cannot hold up the loop; the rest
    // stay in the listen queue. closed() is asked each time because accepted_ may close the
    // forward.
    for (int round = 0; round < 64 && !socket_.closed(); ++round) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(socket_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern a single attempt, so the next connection is tried.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pause();
            // Also the normal end, when no connection is waiting (EAGAIN).
            return;
        }
        if (!LocalPeerOwner::isOwnUser(LocalPeerOwner::Protocol::Tcp, peer, LoopbackSocket::address(port_))) {
            // Counted before the client sees its connection end.
            const auto count = ++stats_.tcpForeignRefused;
            ::close(fd);
            // Logs refusals 1, 1000, 2000 and so on, so repeated attempts cannot fill the log.
            if (count == 1 || count % 1000 == 0) {
                Logger::standardLog("TCP-Weiterleitung 127.0.0.1:" + std::to_string(port_) + ": bisher " +
                                    std::to_string(count) + " Verbindungen fremder lokaler Benutzer abgewiesen");
            }
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The callback takes over the descriptor; nothing here closes it afterwards.
        accepted_(fd);
    }
}

} // namespace wg
