/*
 * Checks that the uid behind a local TCP or UDP peer is found from the peer's address and the
 * address it talks to. The tests open real loopback sockets, take the peer's address from accept()
 * or from the socket's bound port, and compare the uid found with the one the sockets were opened
 * under. One test stays within this process; the other forks a child that switches to uid 65534
 * and keeps its sockets open until the lookups are done, since a closed socket has no owner left
 * to find.
 */
#include "LocalSockets.h"

#include "tunnel/LocalPeerOwner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wg {
namespace {

using test::LocalSockets;
using Protocol = LocalPeerOwner::Protocol;

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Binds to port 0, so the kernel picks a free port; callers read it back with localPort().
int listener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    return fd;
}

TEST(LocalPeerOwnerTest, FindsTheOwnerOfOwnTcpAndUdpSockets)
{
    const int l = listener();
    const auto port = LocalSockets::localPort(l);
    const int client = LocalSockets::connectTcp(port);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int accepted = ::accept(l, reinterpret_cast<sockaddr*>(&peer), &len);
    // Naming the source checks each one by itself, so neither can hide behind the other.
    for (const auto source : {LocalPeerOwner::Source::Netlink, LocalPeerOwner::Source::Proc})
        EXPECT_EQ(LocalPeerOwner::owner(Protocol::Tcp, peer, loopback(port), source), ::geteuid());
    EXPECT_TRUE(LocalPeerOwner::isOwnUser(Protocol::Tcp, peer, loopback(port)));
    // The same peer port but another forward: not that connection.
    EXPECT_FALSE(LocalPeerOwner::owner(Protocol::Tcp, peer, loopback(static_cast<std::uint16_t>(port + 1))));

    const int udp = LocalSockets::udpSocket();
    // The UDP socket is not connected, so its own port is what identifies it. Nothing has to
    // listen on port 9, as no datagram is sent.
    const sockaddr_in sender = loopback(LocalSockets::localPort(udp));
    EXPECT_TRUE(LocalPeerOwner::isOwnUser(Protocol::Udp, sender, loopback(9)));
    EXPECT_EQ(LocalPeerOwner::owner(Protocol::Udp, sender, loopback(9), LocalPeerOwner::Source::Proc), ::geteuid());
    ::close(udp);
    EXPECT_FALSE(LocalPeerOwner::owner(Protocol::Udp, sender, loopback(9))) << "socket gone";
    ::close(accepted);
    ::close(client);
    ::close(l);
}

TEST(LocalPeerOwnerTest, SocketsOfAnotherUserAreNotOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const int l = listener();
    const auto port = LocalSockets::localPort(l);
    // Two pipes keep the processes in step: over `ready` the child reports its UDP port, over
    // `hold` it waits for the parent to finish.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once the uid is dropped, the right to change the gid is gone.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const int fd = LocalSockets::connectTcp(port);
        const int udp = LocalSockets::udpSocket();
        const std::uint16_t udpPort = LocalSockets::localPort(udp);
        [[maybe_unused]] const auto w = ::write(ready[1], &udpPort, sizeof udpPort);
        char c;
        [[maybe_unused]] const auto r = ::read(hold[0], &c, 1);
        ::close(fd);
        ::_exit(0);
    }
    std::uint16_t udpPort = 0;
    // Blocks until the child has tried its connection and opened its UDP socket.
    ASSERT_EQ(::read(ready[0], &udpPort, sizeof udpPort), static_cast<ssize_t>(sizeof udpPort));
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int accepted = ::accept(l, reinterpret_cast<sockaddr*>(&peer), &len);
    for (const auto source : {LocalPeerOwner::Source::Netlink, LocalPeerOwner::Source::Proc}) {
        EXPECT_EQ(LocalPeerOwner::owner(Protocol::Tcp, peer, loopback(port), source), 65534u);
        EXPECT_EQ(LocalPeerOwner::owner(Protocol::Udp, loopback(udpPort), loopback(9), source), 65534u);
    }
    EXPECT_FALSE(LocalPeerOwner::isOwnUser(Protocol::Tcp, peer, loopback(port)));
    // Must come before waitpid(), as the child sits in read() until this byte arrives.
    [[maybe_unused]] const auto w = ::write(hold[1], "x", 1);
    ::waitpid(pid, nullptr, 0);
    for (const int fd : {accepted, l, ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);
}

} // namespace
} // namespace wg
