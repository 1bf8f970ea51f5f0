/*
 * Collects loopback datagrams with their arrival times on a thread of its own. The socket is bound
 * before the thread starts, so the port is known once the constructor returns; readers get copies
 * under the mutex that guards the list.
 */
#include "UdpTestReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

static double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A colon selects IPv6; otherwise the text is not used. The port stays 0 for bind, so the kernel
// picks a free one.
static int bindLoopback(const QString& address, quint16& port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool v6 = address.contains(u':');
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0)
        throw std::runtime_error("cannot bind a loopback UDP socket");
    // Asks for 4 MiB so that bursts can queue up.
    const int buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

UdpTestReceiver::UdpTestReceiver(const QString& address)
{
    m_socket = bindLoopback(address, m_port);
    m_thread = std::thread([this] { run(); });
}

UdpTestReceiver::~UdpTestReceiver()
{
    // The thread must have ended before its socket is closed; poll's timeout lets it notice the
    // flag within about 20 ms.
    m_ending = true;
    m_thread.join();
    ::close(m_socket);
}

quint16 UdpTestReceiver::closedPort()
{
    quint16 port = 0;
    ::close(bindLoopback(QStringLiteral("127.0.0.1"), port));
    return port;
}

void UdpTestReceiver::run()
{
    // Larger than any UDP payload, so nothing is cut off.
    char buffer[65536];
    while (!m_ending) {
        pollfd fd{m_socket, POLLIN, 0};
        if (::poll(&fd, 1, 20) <= 0)
            continue;
        const ssize_t length = ::recv(m_socket, buffer, sizeof buffer, 0);
        // Taken before locking, so waiting for a reader does not distort it.
        const double arrival = monotonicSeconds();
        if (length < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_datagrams.push_back(Datagram{QByteArray(buffer, qsizetype(length)), arrival});
    }
}

std::vector<UdpTestReceiver::Datagram> UdpTestReceiver::datagrams() const
{
    std::lock_guard lock(m_mutex);
    return m_datagrams;
}

size_t UdpTestReceiver::count() const
{
    std::lock_guard lock(m_mutex);
    return m_datagrams.size();
}
