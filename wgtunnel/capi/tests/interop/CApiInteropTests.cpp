// The C interface with a running tunnel, through a real WireGuard peer
// (wireguard-go in a network namespace) to real servers behind it.
#include "../../../tests/support/Eventually.h"
#include "../../../tunnel/tests/LocalSockets.h"
#include "../../../tunnel/tests/interop/PeerNetwork.h"
#include "../TakeString.h"

#include "capi/wgtunnel.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace wg::test {
namespace {

using namespace std::chrono_literals;

// A missing error becomes the visible text "<NULL>", so a comparison or failure message can tell
// it from an empty one.
std::string lastError()
{
    return take(WgLastError()).value_or("<NULL>");
}

// A JSON number field of a flat document (the first occurrence).
long long number(const std::string& json, const std::string& key)
{
    // The key goes into the pattern unescaped, so it must not contain regex characters. The quotes
    // around it keep a key from matching as the tail of a longer one.
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\":(-?[0-9]+)")))
        return -999;
    return std::stoll(m[1]);
}

// Returns the body of an HTTP/1.0 response, read until the server closes the connection. If there
// is no blank line after the headers, the whole response is returned, so a failed comparison shows
// what arrived.
std::string fetch(int port, const std::string& path = "/")
{
    const int fd = LocalSockets::connectTcp(port);
    if (fd < 0)
        return "<no connection>";
    LocalSockets::sendAll(fd, "GET " + path + " HTTP/1.0\r\nHost: web.test\r\n\r\n");
    std::string response = LocalSockets::readAll(fd, 10s);
    ::close(fd);
    const auto body = response.find("\r\n\r\n");
    return body == std::string::npos ? response : response.substr(body + 4);
}

// Each test gets its own peer network and a freshly started tunnel. The process can hold only one
// tunnel, so TearDown must stop it before the next test starts another; it does so while the
// network still exists, because net is destroyed after TearDown.
class CApiInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net.start());
        ASSERT_EQ(take(WgStart(net.clientConfig().c_str())), std::nullopt);
    }
    void TearDown() override { WgStop(); }

    PeerNetwork net;
};

TEST_F(CApiInterop, TcpForwardFetchesAPageAndStatusShowsTheTraffic)
{
    EXPECT_EQ(take(WgLastError()), std::nullopt) << "a successful start clears the last error";
    EXPECT_EQ(take(WgStart(net.clientConfig().c_str())), "Tunnel läuft bereits");
    EXPECT_EQ(take(WgLastError()), std::nullopt) << "the refused second start stores nothing";

    const int port = WgAddForward(0, "10.99.0.1", 80);
    ASSERT_GT(port, 0) << lastError();
    EXPECT_EQ(WgAddForward(0, "10.99.0.1", 80), port);
    // The conditional only makes sure that the port asked for differs from the one already bound.
    // The existing forward wins over the request, so the old port comes back.
    EXPECT_EQ(WgAddForward(port == 65000 ? 65001 : 65000, "::ffff:10.99.0.1", 80), port)
        << "the same target, written IPv4-mapped, with another local port asked for";
    EXPECT_EQ(fetch(port), PeerNetwork::page);
    EXPECT_EQ(fetch(port), PeerNetwork::page);

    // Declared outside the lambda so that the checks below all read the one snapshot that met the
    // condition, and a time-out can print the last one seen.
    std::string status;
    ASSERT_TRUE(eventually([&] {
        status = take(WgStatus()).value_or("");
        return number(status, "forwardBytesDown") > 0 && number(status, "forwardConnections") == 2;
    })) << status;
    EXPECT_EQ(status.rfind("{\"up\":true,\"peers\":[{\"publicKey\":\"", 0), 0u) << status;
    EXPECT_NE(status.find("\"endpoint\":\"" + net.peerV4() + ":51820\""), std::string::npos) << status;
    const auto handshake = number(status, "lastHandshakeUnix");
    // The handshake belongs to the tunnel started in SetUp, so its wall-clock time must lie within
    // the last minute.
    EXPECT_GT(
        handshake,
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
            60);
    EXPECT_GE(number(status, "handshakeAgeSeconds"), 0);
    EXPECT_LT(number(status, "handshakeAgeSeconds"), 60);
    EXPECT_GT(number(status, "rxBytes"), 0);
    EXPECT_GT(number(status, "txBytes"), 0);
    EXPECT_EQ(number(status, "keepaliveSeconds"), 25) << "PersistentKeepalive off runs as 25 s";
    // Two requests of the same size went up, two pages came down.
    EXPECT_EQ(number(status, "forwardBytesUp") % 2, 0);
    EXPECT_EQ(number(status, "udpForeignDropped"), 0);
}

TEST_F(CApiInterop, NamesResolveThroughTheTunnelAndTargetsAreChecked)
{
    const int byAddress = WgAddForward(0, "10.99.0.1", 80);
    const int byName = WgAddForward(0, "web.test", 80);
    ASSERT_GT(byName, 0) << lastError();
    EXPECT_NE(byName, byAddress) << "a name and its address are two forwards";
    EXPECT_EQ(take(WgLastError()), std::nullopt);
    EXPECT_EQ(fetch(byName), PeerNetwork::page);

    // The ports 0 and 65536 lie just outside the valid range on either side. For names, the error
    // quotes the name as given, not the address it resolved to.
    const struct {
        const char* host;
        int port;
        std::string error;
    } refused[] = {
        {"10.200.0.1", 80, "Ziel 10.200.0.1 liegt nicht in AllowedIPs"},
        {"outside.test", 80, "Ziel \"outside.test\" liegt nicht in AllowedIPs"},
        {"nowhere.test", 80, "Ziel \"nowhere.test\" nicht auflösbar: Name nicht gefunden"},
        {"10.99.0.1", 0, "ungültiger Zielport 0"},
        {"10.99.0.1", 65536, "ungültiger Zielport 65536"},
    };
    // The error is read right after its own call, because the last error is one shared slot that
    // the next forward call may change.
    for (const auto& r : refused) {
        EXPECT_EQ(WgAddForward(0, r.host, r.port), -1) << r.host;
        EXPECT_EQ(lastError(), r.error);
    }
    // Local ports are checked before anything else, even for a target
    // that has its forward already.
    EXPECT_EQ(WgAddForward(-1, "10.99.0.1", 80), -1);
    EXPECT_EQ(lastError(), "ungültiger lokaler Port -1");
    // This target has no forward yet, unlike the one before, so the check of the local port is
    // seen to hold in both situations.
    EXPECT_EQ(WgAddForward(70000, "10.99.0.9", 80), -1);
    EXPECT_EQ(lastError(), "ungültiger lokaler Port 70000");
}

TEST_F(CApiInterop, HalfClosePassesBothWays)
{
    const int port = WgAddForward(0, "10.99.0.1", 7);
    ASSERT_GT(port, 0) << lastError();
    const int fd = LocalSockets::connectTcp(port);
    ASSERT_TRUE(LocalSockets::sendAll(fd, "erste Zeile\n"));
    // The 12 bytes are the whole first line with its line feed. Waiting for the echo proves that
    // the relay works in both directions before one of them is closed.
    EXPECT_EQ(LocalSockets::readSome(fd, 12, 10s), "erste Zeile\n");
    ASSERT_TRUE(LocalSockets::sendAll(fd, "letzte Zeile\n"));
    ::shutdown(fd, SHUT_WR);
    // Set by readAll when the stream really ended, which tells an end sent by the server from 10 s
    // of silence.
    bool ended = false;
    EXPECT_EQ(LocalSockets::readAll(fd, 10s, &ended), "letzte Zeile\n");
    EXPECT_TRUE(ended) << "the server's end reaches us after our own";
    ::close(fd);
}

TEST_F(CApiInterop, ResetClosesEveryRelayedConnection)
{
    const int port = WgAddForward(0, "10.99.0.1", 7);
    ASSERT_GT(port, 0) << lastError();
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(LocalSockets::connectTcp(port));
        LocalSockets::sendAll(clients.back(), "hallo");
        // The echo shows that the connection reaches the server through the tunnel. Without this
        // wait the reset could come before a relay is set up, and the count of 3 below would not
        // be reliable.
        ASSERT_EQ(LocalSockets::readSome(clients.back(), 5, 10s), "hallo");
    }
    EXPECT_EQ(WgResetConnections(), 3);
    for (const int fd : clients) {
        bool ended = false;
        LocalSockets::readAll(fd, 10s, &ended);
        EXPECT_TRUE(ended);
        ::close(fd);
    }
    // Connections that were already closed are not counted a second time.
    EXPECT_EQ(WgResetConnections(), 0);
    // A reset ends connections but not the forward: its listener still accepts on the same port.
    const int again = LocalSockets::connectTcp(port);
    LocalSockets::sendAll(again, "wieder da");
    EXPECT_EQ(LocalSockets::readSome(again, 9, 10s), "wieder da");
    ::close(again);
}

TEST_F(CApiInterop, UdpForwardEchoesAndIsTakenOverAfterIdle)
{
    EXPECT_EQ(WgAddUDPForward(0, "web.test", 7), -1);
    EXPECT_EQ(lastError(), "UDP-Ziel muss IP sein: \"web.test\" ist keine IP-Adresse");
    EXPECT_EQ(WgAddUDPForward(0, "10.200.0.1", 7), -1);
    EXPECT_EQ(lastError(), "Ziel 10.200.0.1 liegt nicht in AllowedIPs");

    const int port = WgAddUDPForward(0, "10.99.0.1", 7);
    ASSERT_GT(port, 0) << lastError();
    EXPECT_EQ(WgAddUDPForward(0, "10.99.0.1", 7), port);
    const int a = LocalSockets::udpSocket();
    const int b = LocalSockets::udpSocket();
    // Taken before the send, so the time measured from here is never shorter than A's real
    // silence, and the check for at least 3 s below cannot fail through a late clock reading.
    const auto aLastSpoke = std::chrono::steady_clock::now();
    LocalSockets::sendUdp(a, port, "von A");
    EXPECT_EQ(LocalSockets::receiveUdp(a, 10s), "von A");
    LocalSockets::sendUdp(b, port, "von B");
    EXPECT_EQ(LocalSockets::receiveUdp(b, 500ms), std::nullopt) << "A owns the forward";
    // Exactly one: the single datagram that B has sent so far.
    EXPECT_TRUE(eventually([] { return number(take(WgStatus()).value_or(""), "udpForeignDropped") == 1; }));

    // B keeps trying; its datagrams are dropped until A has been silent
    // for 3 s, then B owns the forward.
    std::optional<std::string> echo;
    // Well beyond the 3 s of silence that B needs, so a takeover that does not happen ends the
    // loop and fails the test instead of hanging it.
    const auto giveUp = aLastSpoke + 15s;
    while (!echo && std::chrono::steady_clock::now() < giveUp) {
        // Sent anew in every round, because a dropped datagram is lost and is not delivered once
        // the owner changes.
        LocalSockets::sendUdp(b, port, "B übernimmt");
        echo = LocalSockets::receiveUdp(b, 200ms);
    }
    EXPECT_EQ(echo, "B übernimmt");
    EXPECT_GE(std::chrono::steady_clock::now() - aLastSpoke, 3s);
    // The roles are now reversed: B spoke last, so A is the foreign sender and gets no echo.
    LocalSockets::sendUdp(a, port, "A zu früh");
    EXPECT_EQ(LocalSockets::receiveUdp(a, 500ms), std::nullopt);

    EXPECT_EQ(WgReleaseUDPForward(port), 0);
    EXPECT_EQ(take(WgLastError()), std::nullopt);
    // A gets through at once, although B spoke only moments ago: the release replaces the 3 s
    // wait.
    LocalSockets::sendUdp(a, port, "A nach Freigabe");
    EXPECT_EQ(LocalSockets::receiveUdp(a, 10s), "A nach Freigabe");

    // A neighbouring port that has no UDP forward; the special case for 1 avoids port 0.
    const int unused = port == 1 ? 2 : port - 1;
    EXPECT_EQ(WgReleaseUDPForward(unused), -1);
    EXPECT_EQ(lastError(), "keine UDP-Weiterleitung auf Port " + std::to_string(unused));
    ::close(a);
    ::close(b);
}

TEST_F(CApiInterop, RebindReturnsToTheConfiguredEndpointAfterThePeersPortChanged)
{
    const int port = WgAddForward(0, "10.99.0.1", 80);
    ASSERT_EQ(fetch(port), PeerNetwork::page);
    // Gives the endpoint from a fresh status, or the whole status if there is none, so that a
    // failed comparison shows the document.
    const auto endpoint = [] {
        const std::string status = take(WgStatus()).value_or("");
        std::smatch m;
        return std::regex_search(status, m, std::regex("\"endpoint\":\"([^\"]*)\"")) ? m[1].str() : status;
    };
    ASSERT_EQ(endpoint(), net.peerV4() + ":51820");

    // The peer moves to another port and reaches us from there: we follow.
    ASSERT_EQ(net.inPeer("wg set " + net.iface() + " listen-port 51821"), 0);
    // The ping goes from the peer into the tunnel. WireGuard takes a peer's endpoint from the
    // source of its authenticated packets, so this is what makes our side learn port 51821.
    ASSERT_EQ(net.inPeer("ping -c 1 -W 5 10.99.0.2"), 0);
    EXPECT_TRUE(eventually([&] { return endpoint() == net.peerV4() + ":51821"; })) << endpoint();
    EXPECT_EQ(fetch(port), PeerNetwork::page);

    // Back on its configured port the peer waits for us; Rebind sets the
    // configured endpoint again and re-opens our sockets.
    ASSERT_EQ(net.inPeer("wg set " + net.iface() + " listen-port 51820"), 0);
    EXPECT_EQ(take(WgRebind()), std::nullopt);
    // Checked without polling: the endpoint must be back by the time WgRebind returns.
    EXPECT_EQ(endpoint(), net.peerV4() + ":51820");
    EXPECT_EQ(fetch(port), PeerNetwork::page);

    // Endpoints given as literals: nothing to re-resolve.
    EXPECT_EQ(take(WgReresolve()), R"({"updates":[]})");
}

TEST_F(CApiInterop, StopEndsEverythingAndCallsBesideItAreSafe)
{
    const int port = WgAddForward(0, "10.99.0.1", 7);
    ASSERT_GT(port, 0);
    // Opened under the first tunnel and kept open across all the stops, so that its end can be
    // checked after the race.
    const int fd = LocalSockets::connectTcp(port);
    LocalSockets::sendAll(fd, "x");
    EXPECT_EQ(LocalSockets::readSome(fd, 1, 10s), "x");

    // Rebind, re-resolve and status race a stop and a new start.
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        // The results are dropped on purpose, since each call may meet a running or a stopped
        // tunnel; take still frees the strings. The threads use the local flag by reference and so
        // must be joined before the test returns.
        callers.emplace_back([&] {
            while (!stop) {
                take(WgRebind());
                take(WgReresolve());
                take(WgStatus());
                take(WgLastError());
            }
        });
    }
    for (int i = 0; i < 3; ++i) {
        WgStop();
        // Must succeed every time, so WgStop has to be finished when it returns; otherwise the
        // answer would be "Tunnel läuft bereits". EXPECT is needed here because an ASSERT would
        // return while the threads are still joinable, which terminates the process.
        EXPECT_EQ(take(WgStart(net.clientConfig().c_str())), std::nullopt);
    }
    // This last stop still races the callers; the flag is set only afterwards.
    WgStop();
    stop = true;
    for (auto& t : callers)
        t.join();

    bool ended = false;
    LocalSockets::readAll(fd, 10s, &ended);
    EXPECT_TRUE(ended) << "stopping closed the relayed connection";
    ::close(fd);
    // Forwards belong to the tunnel they were opened in: the later starts did not bring this
    // listener back.
    EXPECT_EQ(LocalSockets::connectTcp(port), -1) << "the forward's listener is gone";
    EXPECT_EQ(take(WgStatus()), R"({"up":false})");
    EXPECT_EQ(WgAddForward(0, "10.99.0.1", 80), -1);
    EXPECT_EQ(lastError(), "Tunnel nicht gestartet");
}

} // namespace
} // namespace wg::test
