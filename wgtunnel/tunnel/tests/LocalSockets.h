#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <netinet/in.h>

namespace wg::test {

// Blocking loopback sockets for the tests, with time limits.
class LocalSockets {
public:
    // A TCP connection to 127.0.0.1:port, or -1.
    static int connectTcp(int port);
    static bool sendAll(int fd, const std::string& data);
    // Reads until end of stream or the time limit; `ended` tells which.
    static std::string readAll(int fd, std::chrono::milliseconds limit, bool* ended = nullptr);
    // Reads at most n bytes within the limit.
    static std::string readSome(int fd, std::size_t n, std::chrono::milliseconds limit);

    // A UDP socket on 127.0.0.1 with an ephemeral port.
    static int udpSocket();
    static std::uint16_t localPort(int fd);
    static bool sendUdp(int fd, int port, const std::string& data);
    // One datagram, or nothing within the limit.
    static std::optional<std::string> receiveUdp(int fd, std::chrono::milliseconds limit);

    // Runs `body` in a child process under uid/gid 65534 and returns its
    // exit status (-1 when it could not run).
    static int asOtherUser(const std::function<int()>& body);
};

} // namespace wg::test
