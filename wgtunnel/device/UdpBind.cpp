/*
 * Carries the device's datagrams over two kernel sockets, with the IPv4 one in slot 0 of fds_ and
 * the IPv6 one in slot 1, both on one port. open() fills the slots; after that receive() reads
 * batches from the slot it is given, while send() and sendMany() pick the slot from the target
 * address and treat an IPv4-mapped IPv6 address as IPv4. To stop, shutdown() sets shut_ and
 * unblocks the readers, and close() may follow only once they have returned, since fds_ is a plain
 * array without a lock.
 */
#include "device/UdpBind.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wg {

namespace {

std::string errnoText(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Gives a bound socket, or -1 with both the text and the errno value set. open() needs the number
// to tell a taken port or missing IPv6 from other failures.
int openSocket(int family, std::uint16_t port, std::string& error, int& code)
{
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        code = errno;
        error = errnoText("socket", code);
        return -1;
    }
    int one = 1;
    // Without this an IPv6 socket may claim the IPv4 side of its port as well, and its bind would
    // clash with the IPv4 socket that open() has already bound there.
    if (family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // Larger buffers carry bursts of a fast transfer.
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Receivers look at the shutdown flag at least this often.
    timeval timeout{0, 200'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    int rc = 0;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
        // Saved before the socket is closed, because close may overwrite errno.
        code = errno;
        error = errnoText("bind", code);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel for the port the socket really got, which turns a request for port 0 into a
// number the second socket can be bound to.
std::uint16_t boundPort(int fd)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

IpEndpoint fromSockaddr(const sockaddr_storage& a)
{
    if (a.ss_family == AF_INET) {
        const auto* s = reinterpret_cast<const sockaddr_in*>(&a);
        std::array<std::uint8_t, 4> b{};
        std::memcpy(b.data(), &s->sin_addr, 4);
        return {IpAddress::v4(b), ntohs(s->sin_port)};
    }
    const auto* s = reinterpret_cast<const sockaddr_in6*>(&a);
    std::array<std::uint8_t, 16> b{};
    std::memcpy(b.data(), &s->sin6_addr, 16);
    std::string zone;
    // A nonzero scope belongs to an address that is valid on one interface only. The zone is that
    // interface's name, or the index in digits when no name is found for it.
    if (s->sin6_scope_id != 0) {
        char name[IF_NAMESIZE] = {};
        zone = ::if_indextoname(s->sin6_scope_id, name) ? name : std::to_string(s->sin6_scope_id);
    }
    return {IpAddress::v6(b, zone).unmapped(), ntohs(s->sin6_port)};
}

} // namespace

// 16 slots of 65536 bytes make one block of 1 MiB, with slot i starting at i * 65536. UDP lengths
// have 16 bits, so a datagram fits its slot whole.
UdpBind::Batch::Batch()
    : storage(count * bufferSize)
{
}

UdpBind::~UdpBind()
{
    close();
}

std::optional<std::string> UdpBind::open(std::uint16_t port)
{
    // Lets go of the sockets of an earlier open(). The flag must be cleared as well, or receive()
    // would return false at once.
    close();
    shut_ = false;
    // With a system-chosen port, the IPv6 socket may find the IPv4 socket's
    // port taken; try a few ports then.
    for (int attempt = 0; attempt < (port == 0 ? 100 : 1); ++attempt) {
        std::string error;
        int code = 0;
        const int fd4 = openSocket(AF_INET, port, error, code);
        if (fd4 < 0)
            return error;
        const std::uint16_t actual = boundPort(fd4);
        const int fd6 = openSocket(AF_INET6, actual, error, code);
        // Another try helps only with a system-chosen port; a fixed one would be just as taken the
        // next time.
        if (fd6 < 0 && code == EADDRINUSE && port == 0) {
            ::close(fd4);
            continue;
        }
        // With these two codes the host has no usable IPv6: fd6 is stored as -1 and has(1) gives
        // false. Other failures give up the IPv4 socket too, so open() never leaves it behind.
        if (fd6 < 0 && code != EAFNOSUPPORT && code != EADDRNOTAVAIL) {
            ::close(fd4);
            return error;
        }
        fds_ = {fd4, fd6};
        port_ = actual;
        return std::nullopt;
    }
    return std::string("bind: no free port for IPv4 and IPv6");
}

void UdpBind::shutdown()
{
    // Set before the sockets are shut down, so that a receiver woken by that finds the flag
    // already true and does not wait again.
    shut_ = true;
    for (int fd : fds_)
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
}

void UdpBind::close()
{
    for (int& fd : fds_) {
        if (fd >= 0)
            ::close(fd);
        // Marks the slot as empty, so that a second close(), such as the destructor's, cannot hit
        // a descriptor number that has been reused since.
        fd = -1;
    }
    port_ = 0;
}

// The entries of out point into batch.storage, so they hold only until the next call with the same
// batch.
bool UdpBind::receive(int socket, Batch& batch, std::vector<Datagram>& out)
{
    out.clear();
    const int fd = fds_[static_cast<std::size_t>(socket)];
    if (fd < 0)
        return false;
    std::array<mmsghdr, Batch::count> headers{};
    std::array<iovec, Batch::count> iov{};
    std::array<sockaddr_storage, Batch::count> sources{};
    for (std::size_t i = 0; i < Batch::count; ++i) {
        iov[i] = {batch.storage.data() + i * Batch::bufferSize, Batch::bufferSize};
        headers[i].msg_hdr.msg_iov = &iov[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_name = &sources[i];
        headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    while (true) {
        if (shut_)
            return false;
        // Waits for the first datagram only, then takes what is already queued, up to 16, so a
        // lone datagram is not held back until a batch is full.
        const int n = ::recvmmsg(fd, headers.data(), Batch::count, MSG_WAITFORONE, nullptr);
        if (n < 0) {
            // These do not end the socket. The receive timeout shows up as EAGAIN and leads back
            // to the check of shut_.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED)
                continue;
            return false;
        }
        if (shut_)
            return false;
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Empty datagrams are dropped. If the batch held nothing else the loop waits again, so
            // true comes with at least one entry.
            if (headers[k].msg_len == 0)
                continue;
            out.push_back({fromSockaddr(sources[k]), batch.storage.data() + k * Batch::bufferSize, headers[k].msg_len});
        }
        if (!out.empty())
            return true;
    }
}

// One system call serves one socket, so the datagrams are cut into runs by address family, in
// their given order: v4, v4, v6, v4 makes three runs. The sent flag is only ever set to true here,
// so it has to come in as false.
std::optional<std::string> UdpBind::sendMany(std::span<Outgoing> datagrams)
{
    constexpr std::size_t chunk = 64;
    std::array<mmsghdr, chunk> headers{};
    std::array<iovec, chunk> iov{};
    std::array<sockaddr_in6, chunk> addresses{};
    std::optional<std::string> lastError;
    std::size_t i = 0;
    while (i < datagrams.size()) {
        // A run of datagrams of one address family, at most one chunk.
        const bool v4 = datagrams[i].to->address.unmapped().isV4();
        std::size_t n = 0;
        while (i + n < datagrams.size() && n < chunk && datagrams[i + n].to->address.unmapped().isV4() == v4) {
            const Outgoing& d = datagrams[i + n];
            const IpAddress address = d.to->address.unmapped();
            headers[n] = {};
            // iovec has no const pointer; sending only reads the bytes.
            iov[n] = {const_cast<std::uint8_t*>(d.data), d.size};
            headers[n].msg_hdr.msg_iov = &iov[n];
            headers[n].msg_hdr.msg_iovlen = 1;
            headers[n].msg_hdr.msg_name = &addresses[n];
            if (v4) {
                // A sockaddr_in6 slot has room for the smaller sockaddr_in, and msg_namelen tells
                // the kernel which of the two it holds.
                auto* a = reinterpret_cast<sockaddr_in*>(&addresses[n]);
                *a = {};
                a->sin_family = AF_INET;
                a->sin_port = htons(d.to->port);
                std::memcpy(&a->sin_addr, address.data(), 4);
                headers[n].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            } else {
                sockaddr_in6& a = addresses[n];
                a = {};
                a.sin6_family = AF_INET6;
                a.sin6_port = htons(d.to->port);
                std::memcpy(&a.sin6_addr, address.data(), 16);
                if (!address.zone().empty())
                    a.sin6_scope_id = ::if_nametoindex(address.zone().c_str());
                headers[n].msg_hdr.msg_namelen = sizeof(sockaddr_in6);
            }
            ++n;
        }
        const int fd = fds_[v4 ? 0 : 1];
        std::size_t done = 0;
        while (done < n) {
            // An error is returned only if the first datagram of the call fails; otherwise the
            // result is the number sent before the trouble. If the third of five fails, the calls
            // give 2, then -1, which skips the third, then 2.
            const int rc = fd < 0 ? -1 : ::sendmmsg(fd, headers.data() + done, static_cast<unsigned>(n - done), 0);
            if (rc <= 0) {
                // errno belongs to this call only if one was made. Without a socket, each datagram
                // of the run is skipped with the same text.
                if (fd >= 0 && errno == EINTR)
                    continue;
                lastError = fd < 0 ? std::string("send: socket closed") : errnoText("send", errno);
                ++done; // skip the one that failed
                continue;
            }
            for (int k = 0; k < rc; ++k)
                datagrams[i + done + static_cast<std::size_t>(k)].sent = true;
            done += static_cast<std::size_t>(rc);
        }
        i += n;
    }
    return lastError;
}

std::optional<std::string> UdpBind::send(const IpEndpoint& to, const std::uint8_t* data, std::size_t size)
{
    const IpAddress address = to.address.unmapped();
    ssize_t rc = -1;
    if (address.isV4()) {
        if (fds_[0] < 0)
            return std::string("send: socket closed");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to.port);
        std::memcpy(&a.sin_addr, address.data(), 4);
        rc = ::sendto(fds_[0], data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        if (fds_[1] < 0)
            return std::string("send: no IPv6 socket");
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(to.port);
        std::memcpy(&a.sin6_addr, address.data(), 16);
        if (!address.zone().empty())
            a.sin6_scope_id = ::if_nametoindex(address.zone().c_str());
        rc = ::sendto(fds_[1], data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc < 0)
        return errnoText("send", errno);
    return std::nullopt;
}

} // namespace wg
