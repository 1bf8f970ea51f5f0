#include "tunnel/LocalPeerOwner.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wg {
namespace {

// One socket as the kernel lists it: own and remote end, state, owner.
struct SocketEntry {
    int family;
    std::array<std::uint8_t, 16> local;
    std::uint16_t localPort; // host order
    std::array<std::uint8_t, 16> remote;
    std::uint16_t remotePort;
    int state;
    uid_t uid;
};

// The IPv4 address behind an entry's address: itself for AF_INET, the
// mapped address for an IPv4-mapped IPv6 one; the wildcard of either
// family counts as 0.0.0.0. Nothing for other IPv6 addresses.
std::optional<std::uint32_t> ipv4Of(int family, const std::array<std::uint8_t, 16>& addr)
{
    std::uint32_t v4;
    if (family == AF_INET) {
        std::memcpy(&v4, addr.data(), 4);
        return v4;
    }
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr std::uint8_t zero[16] = {};
    if (std::memcmp(addr.data(), zero, 16) == 0)
        return 0;
    if (std::memcmp(addr.data(), mapped, 12) != 0)
        return std::nullopt;
    std::memcpy(&v4, addr.data() + 12, 4);
    return v4;
}

constexpr int tcpTimeWait = 6;
constexpr int tcpListen = 10;

// Every socket of one family and protocol in our network namespace, or
// nothing when socket diagnostics are not available.
std::optional<std::vector<SocketEntry>> dumpNetlink(int family, int protocol)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } request{};
    request.nlh.nlmsg_len = sizeof request;
    request.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.req.sdiag_family = static_cast<std::uint8_t>(family);
    request.req.sdiag_protocol = static_cast<std::uint8_t>(protocol);
    // Time-wait sockets carry no owner; listeners never send.
    request.req.idiag_states = ~((1u << tcpTimeWait) | (1u << tcpListen));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<SocketEntry> entries;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                ::close(fd);
                return entries;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                ::close(fd);
                return std::nullopt;
            }
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            SocketEntry e{};
            e.family = msg->idiag_family;
            std::memcpy(e.local.data(), msg->id.idiag_src, 16);
            std::memcpy(e.remote.data(), msg->id.idiag_dst, 16);
            e.localPort = ntohs(msg->id.idiag_sport);
            e.remotePort = ntohs(msg->id.idiag_dport);
            e.state = msg->idiag_state;
            e.uid = msg->idiag_uid;
            entries.push_back(e);
        }
    }
}

// The same list read from /proc/net/{tcp,tcp6,udp,udp6}.
std::optional<std::vector<SocketEntry>> dumpProc(int family, int protocol)
{
    std::string path = protocol == IPPROTO_TCP ? "/proc/net/tcp" : "/proc/net/udp";
    if (family == AF_INET6)
        path += "6";
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::vector<SocketEntry> entries;
    std::string line;
    std::getline(in, line); // header
    const std::size_t addrHex = family == AF_INET ? 8 : 32;
    // The kernel prints each 32-bit word of an address as it lies in
    // memory, read as a host-order number.
    auto parseAddr = [&](const std::string& text, std::array<std::uint8_t, 16>& out, std::uint16_t& port) {
        const auto colon = text.find(':');
        if (colon != addrHex)
            return false;
        for (std::size_t w = 0; w < addrHex / 8; ++w) {
            const std::uint32_t word = static_cast<std::uint32_t>(std::stoul(text.substr(w * 8, 8), nullptr, 16));
            std::memcpy(out.data() + w * 4, &word, 4);
        }
        port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
        return true;
    };
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        SocketEntry e{};
        e.family = family;
        try {
            if (!parseAddr(local, e.local, e.localPort) || !parseAddr(remote, e.remote, e.remotePort))
                continue;
            e.state = static_cast<int>(std::stoul(state, nullptr, 16));
            e.uid = static_cast<uid_t>(std::stoul(uid));
        } catch (const std::exception&) {
            continue;
        }
        if (protocol == IPPROTO_TCP && (e.state == tcpTimeWait || e.state == tcpListen))
            continue;
        entries.push_back(e);
    }
    return entries;
}

std::optional<std::vector<SocketEntry>> sockets(int family, int protocol, LocalPeerOwner::Source source)
{
    if (source != LocalPeerOwner::Source::Proc) {
        auto list = dumpNetlink(family, protocol);
        if (list || source == LocalPeerOwner::Source::Netlink)
            return list;
    }
    return dumpProc(family, protocol);
}

} // namespace

std::optional<uid_t> LocalPeerOwner::owner(Protocol protocol, const sockaddr_in& peer, const sockaddr_in& forward,
                                           Source source)
{
    const int proto = protocol == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
    const std::uint16_t peerPort = ntohs(peer.sin_port);
    const std::uint16_t forwardPort = ntohs(forward.sin_port);
    std::optional<uid_t> found;
    bool conflicting = false;
    for (const int family : {AF_INET, AF_INET6}) {
        const auto list = sockets(family, proto, source);
        if (!list)
            continue;
        for (const auto& e : *list) {
            if (e.localPort != peerPort)
                continue;
            const auto local = ipv4Of(e.family, e.local);
            if (!local)
                continue;
            if (protocol == Protocol::Tcp) {
                const auto remote = ipv4Of(e.family, e.remote);
                if (*local != peer.sin_addr.s_addr || !remote || *remote != forward.sin_addr.s_addr ||
                    e.remotePort != forwardPort)
                    continue;
            } else if (*local != peer.sin_addr.s_addr && *local != 0) {
                continue;
            }
            if (found && *found != e.uid)
                conflicting = true;
            found = e.uid;
        }
    }
    if (conflicting)
        return std::nullopt;
    return found;
}

bool LocalPeerOwner::isOwnUser(Protocol protocol, const sockaddr_in& peer, const sockaddr_in& forward)
{
    const auto uid = owner(protocol, peer, forward);
    return uid && *uid == ::geteuid();
}

} // namespace wg
