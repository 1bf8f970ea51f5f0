#include "tunnel/LoopbackSocket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wg {

sockaddr_in LoopbackSocket::address(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

LoopbackSocket::Bound LoopbackSocket::open(int type, int port)
{
    const bool stream = type == SOCK_STREAM;
    const std::string where =
        std::string("listen ") + (stream ? "tcp" : "udp") + " 127.0.0.1:" + std::to_string(port) + ": ";
    Bound out;
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        out.error = where + "socket: " + std::strerror(errno);
        return out;
    }
    if (stream) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in addr = address(static_cast<std::uint16_t>(port));
    const char* step = nullptr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        step = "bind: ";
    else if (stream && ::listen(fd, SOMAXCONN) != 0)
        step = "listen: ";
    if (step) {
        out.error = where + step + std::strerror(errno);
        ::close(fd);
        return out;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    out.fd = fd;
    out.port = ntohs(addr.sin_port);
    return out;
}

} // namespace wg
