#pragma once

#include "wgconf/IpAddress.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wg {

// The host's UDP sockets of the device: one IPv4 and one IPv6 socket
// (IPv6 only) on the same port. The IPv6 socket is left out where the host
// has no IPv6.
class UdpBind {
public:
    struct Datagram {
        IpEndpoint source;
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    // One receive buffer set per thread.
    class Batch {
    public:
        static constexpr std::size_t count = 16;
        static constexpr std::size_t bufferSize = 65536;
        Batch();
        std::vector<std::uint8_t> storage;
    };

    UdpBind() = default;
    ~UdpBind();
    UdpBind(const UdpBind&) = delete;
    UdpBind& operator=(const UdpBind&) = delete;

    // Opens both sockets on the port (0: the system picks one for both).
    std::optional<std::string> open(std::uint16_t port);
    // Wakes blocked receivers; they return false from then on.
    void shutdown();
    // Closes the sockets; call after the receivers have returned.
    void close();

    std::uint16_t port() const { return port_; }
    // Socket indices for receive(): 0 (IPv4) and 1 (IPv6, when open).
    bool has(int socket) const { return fds_[static_cast<std::size_t>(socket)] >= 0; }

    // Blocks until datagrams arrive on the socket; false once shut down.
    bool receive(int socket, Batch& batch, std::vector<Datagram>& out);
    // Sends one datagram; the error text on failure.
    std::optional<std::string> send(const IpEndpoint& to, const std::uint8_t* data, std::size_t size);

    struct Outgoing {
        const IpEndpoint* to = nullptr;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        bool sent = false; // set by sendMany
    };
    // Sends many datagrams with as few system calls as it can; marks each
    // one sent or not and gives the text of the last error, if any.
    std::optional<std::string> sendMany(std::span<Outgoing> datagrams);

private:
    std::array<int, 2> fds_{-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> shut_{false};
};

} // namespace wg
