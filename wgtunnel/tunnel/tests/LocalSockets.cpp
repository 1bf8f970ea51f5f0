/*
 * Small helpers around blocking IPv4 loopback sockets, plus one that runs a function as another
 * user. Those that receive turn their time limit into a fixed end point and ask waitReadable()
 * before each recv(), so a silent peer cannot hang a test. Sockets are returned as plain
 * descriptors that the caller has to close.
 */
#include "LocalSockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wg::test {
namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Takes an end point rather than a duration, so a loop shares one limit over all its rounds. The
// remainder is cut to whole milliseconds: with 0.9 ms left it counts as 0 and the wait is over.
bool waitReadable(int fd, std::chrono::steady_clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
}

} // namespace

int LocalSockets::connectTcp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool LocalSockets::sendAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns writing to a
        // closed peer into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string LocalSockets::readAll(int fd, std::chrono::milliseconds limit, bool* ended)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string out;
    char buf[65536];
    // Set up front, so that running into the time limit leaves it false.
    if (ended)
        *ended = false;
    while (waitReadable(fd, end)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is the end of the stream, a negative result an error such as a reset; both count as
        // ended.
        if (n <= 0) {
            if (ended)
                *ended = true;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string LocalSockets::readSome(int fd, std::size_t n, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string out;
    char buf[65536];
    while (out.size() < n && waitReadable(fd, end)) {
        // Asks for no more than is still missing, so bytes beyond n stay in the socket for the
        // next read.
        const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

int LocalSockets::udpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return fd;
}

std::uint16_t LocalSockets::localPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

bool LocalSockets::sendUdp(int fd, int port, const std::string& data)
{
    const sockaddr_in a = loopback(port);
    return ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(data.size());
}

std::optional<std::string> LocalSockets::receiveUdp(int fd, std::chrono::milliseconds limit)
{
    if (!waitReadable(fd, std::chrono::steady_clock::now() + limit))
        return std::nullopt;
    // Larger than the biggest UDP payload, so no datagram is cut off.
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Unlike on a TCP stream, 0 is valid here: an empty datagram comes back as an empty string,
    // not as nullopt.
    if (n < 0)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

int LocalSockets::asOtherUser(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // The child leaves through _exit(), which skips the exit handlers and buffered output it
    // inherited from the test process.
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status keeps only the low 8 bits of what `body` returns; a child ended by a signal
    // gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace wg::test
