// The tunnel's own operations that the C interface cannot reach in a test:
// a replaced resolver for the peer's endpoint name, and the lookup deadline.
#include "../LocalSockets.h"
#include "PeerNetwork.h"

#include "tunnel/Tunnel.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

namespace wg::test {
namespace {

using namespace std::chrono_literals;

std::string fetch(int port)
{
    const int fd = LocalSockets::connectTcp(port);
    if (fd < 0)
        return "<no connection>";
    LocalSockets::sendAll(fd, "GET / HTTP/1.0\r\n\r\n");
    const std::string response = LocalSockets::readAll(fd, 10s);
    ::close(fd);
    const auto body = response.find("\r\n\r\n");
    return body == std::string::npos ? response : response.substr(body + 4);
}

struct ResolverGuard {
    ~ResolverGuard() { Tunnel::setResolver({}); }
};

TEST(TunnelInterop, ReresolveFollowsTheGatewayToItsNewAddress)
{
    PeerNetwork net;
    ASSERT_TRUE(net.start());
    const std::string second = net.peerV4().substr(0, net.peerV4().size() - 1) + "3";
    ASSERT_EQ(net.inPeer("ip addr add " + second + "/24 dev " + net.peerLink()), 0);

    ResolverGuard guard;
    std::mutex mutex;
    std::string answer = net.peerV4();
    Tunnel::setResolver([&](const std::string& host) {
        std::lock_guard lock(mutex);
        if (host != "gw.test")
            return ResolveResult{std::nullopt, "unbekannt"};
        return ResolveResult{IpAddress::parse(answer), {}};
    });
    auto started = Tunnel::start(net.clientConfig("gw.test"), LogLevel::Error);
    ASSERT_TRUE(started.tunnel) << started.error;
    Tunnel& t = *started.tunnel;
    const auto forward = t.addForward(0, "web.test", 80);
    ASSERT_EQ(forward.error, "");
    EXPECT_EQ(fetch(forward.port), PeerNetwork::page);

    // The gateway's name moves to its second address. (Packets of the
    // first exchange still under way would move our endpoint back.)
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(mutex);
        answer = second;
    }
    const auto r = t.reresolve();
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.updates.size(), 1u);
    EXPECT_EQ(r.updates[0].host, "gw.test");
    EXPECT_EQ(r.updates[0].ip, second);
    EXPECT_TRUE(r.updates[0].changed);
    EXPECT_EQ(t.status().status.peers.at(0).endpoint, second + ":51820");
    EXPECT_EQ(fetch(forward.port), PeerNetwork::page);
    // The gateway answered from its new address: we stayed there.
    EXPECT_FALSE(t.reresolve().updates.at(0).changed);
    EXPECT_EQ(t.status().status.peers.at(0).endpoint, second + ":51820");
    t.close();
}

TEST(TunnelInterop, NameWithoutAnswerFailsAtTheLookupDeadline)
{
    PeerNetwork net;
    ASSERT_TRUE(net.start());
    auto started = Tunnel::start(net.clientConfig({}, "10.99.0.77"), LogLevel::Error);
    ASSERT_TRUE(started.tunnel) << started.error;
    const auto begin = std::chrono::steady_clock::now();
    const auto r = started.tunnel->addForward(0, "web.test", 80);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(r.error, "Ziel \"web.test\" nicht auflösbar: keine Antwort der DNS-Server");
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 30s) << "no end at the deadline";
    // Not a forward: the next request asks again.
    EXPECT_EQ(started.tunnel->addForward(0, "10.99.0.1", 80).error, "");
}

} // namespace
} // namespace wg::test
