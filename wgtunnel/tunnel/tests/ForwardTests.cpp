// The forwards, relays and the DNS client over two back-to-back interfaces
// of the IP stack (see StackPair), without a WireGuard device in between.
#include "../../tests/support/Eventually.h"
#include "LocalSockets.h"
#include "StackAllocationFailure.h"
#include "StackPair.h"

#include "tunnel/DnsClient.h"
#include "tunnel/EventLoop.h"
#include "tunnel/ForwardStats.h"
#include "tunnel/TcpForward.h"
#include "tunnel/TcpRelay.h"
#include "tunnel/UdpForward.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace wg::test {
namespace {

using namespace std::chrono_literals;

// Puts TCP forwards between local client sockets and the servers at the far end of the stack pair.
// The relay hooks keep the set of live relays and the counters that the tests wait on, so a test
// can follow a connection from the successful dial to its end.
class ForwardTest : public ::testing::Test {
protected:
    // A TCP forward on an ephemeral port to the server's port.
    std::shared_ptr<TcpForward> forwardTo(int port, const char* address = "10.9.0.1")
    {
        const IpEndpoint remote{*IpAddress::parse(address), static_cast<std::uint16_t>(port)};
        // Port 0 lets the system choose the local port. The callback receives the socket of an
        // accepted connection and starts a relay for it; the remote endpoint is captured by value
        // because the callback outlives this function.
        auto opened = TcpForward::listen(loop, stats, 0, [this, remote](int fd) {
            TcpRelay::Hooks hooks;
            // Reached once the dial has succeeded, so a refused target leaves conns at 0 even
            // though its relay still ends.
            hooks.connected = [this](const std::shared_ptr<TcpRelay>& r) {
                std::lock_guard lock(mutex);
                active.insert(r);
                ++stats.conns;
                return true;
            };
            hooks.ended = [this](const std::shared_ptr<TcpRelay>& r) {
                std::lock_guard lock(mutex);
                // Erasing does nothing for a relay that never connected or that a test has already
                // taken out of the set.
                active.erase(r);
                // Counted after the erase and under the same lock: a test that sees the new count
                // and then calls activeCount no longer finds this relay.
                ++ended;
            };
            TcpRelay::start(loop, pair.client(), stats, fd, remote, hooks);
        });
        // Not an ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(opened.forward) << opened.error;
        forwards.push_back(opened.forward);
        return opened.forward;
    }

    std::size_t activeCount()
    {
        std::lock_guard lock(mutex);
        return active.size();
    }

    void TearDown() override
    {
        // The forwards close first, so that fewer new connections can arrive while the relays are
        // being collected.
        for (auto& f : forwards)
            f->close();
        std::set<std::shared_ptr<TcpRelay>> left;
        {
            // The relays are moved out under the lock but closed after it is released, because the
            // ended hook takes the same mutex.
            std::lock_guard lock(mutex);
            left.swap(active);
        }
        for (auto& r : left)
            r->close();
        // The loop runs the relays' last hooks now, while the members
        // they touch are still alive.
        loop.stop();
    }

    // Members are destroyed in reverse order, so the stack outlives the loop. The mutex, the set
    // and the counters would go before the loop, which is why TearDown stops it explicitly.
    StackPair pair;
    EventLoop loop;
    ForwardStats stats;
    std::mutex mutex;
    std::set<std::shared_ptr<TcpRelay>> active;
    std::atomic<int> ended{0};
    std::vector<std::shared_ptr<TcpForward>> forwards;
};

TEST_F(ForwardTest, TcpRelayCarriesBothWaysAndPassesHalfClose)
{
    const auto forward = forwardTo(7);
    const int fd = LocalSockets::connectTcp(forward->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(LocalSockets::sendAll(fd, "hello through the stack"));
    EXPECT_EQ(LocalSockets::readSome(fd, 23, 5s), "hello through the stack");
    // Our sending side ends; the echo server answers what is still in
    // flight and only then ends its side.
    ASSERT_TRUE(LocalSockets::sendAll(fd, "last words"));
    ::shutdown(fd, SHUT_WR);
    // Tells a real end of stream from a read that merely ran out of time.
    bool endedStream = false;
    EXPECT_EQ(LocalSockets::readAll(fd, 5s, &endedStream), "last words");
    EXPECT_TRUE(endedStream);
    ::close(fd);
    // The client can see its stream end before the relay has run its last hook, so this has to
    // wait.
    EXPECT_TRUE(eventually([&] { return ended == 1; }));
    EXPECT_EQ(stats.conns, 1);
    // 23 bytes of the first message and 10 of the second; the echo brings the same number back.
    EXPECT_EQ(stats.bytesUp, 33);
    EXPECT_EQ(stats.bytesDown, 33);
    EXPECT_EQ(activeCount(), 0u);
}

TEST_F(ForwardTest, Ipv6TargetsAreRelayedToo)
{
    // Same echo port as the IPv4 test, so the address family of the dial is what differs.
    const auto forward = forwardTo(7, "fd09::1");
    const int fd = LocalSockets::connectTcp(forward->port());
    ASSERT_TRUE(LocalSockets::sendAll(fd, std::string(5000, '6')));
    EXPECT_EQ(LocalSockets::readSome(fd, 5000, 5s), std::string(5000, '6'));
    ::close(fd);
}

TEST_F(ForwardTest, LargeTransfersArriveWholeInBothDirections)
{
    constexpr std::int64_t size = 8 * 1024 * 1024;
    // Set before the client connects, since the source on port 19 takes its amount from here.
    pair.sourceBytes = size;
    const auto source = forwardTo(19);
    const int down = LocalSockets::connectTcp(source->port());
    // A reader that stalls first: the relay must hold back, not lose data.
    std::this_thread::sleep_for(300ms);
    bool endedStream = false;
    const std::string got = LocalSockets::readAll(down, 30s, &endedStream);
    EXPECT_TRUE(endedStream);
    EXPECT_EQ(static_cast<std::int64_t>(got.size()), size);
    // Finds bytes that do not belong to the stream, which the size check alone would miss.
    EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
    ::close(down);

    const auto sink = forwardTo(9);
    const int up = LocalSockets::connectTcp(sink->port());
    ASSERT_TRUE(LocalSockets::sendAll(up, std::string(size, 'y')));
    ::shutdown(up, SHUT_WR);
    // Counted by the sink behind the stack. A finished sendAll shows only that the local socket
    // took the data, not that it arrived.
    EXPECT_TRUE(eventually([&] { return pair.discarded == size; }, 30s));
    LocalSockets::readAll(up, 5s);
    ::close(up);
    // One relay for the download and one for the upload.
    EXPECT_TRUE(eventually([&] { return ended == 2; }));
    // The source connection sends nothing up and the sink sends nothing down, so each counter
    // holds exactly one transfer.
    EXPECT_EQ(stats.bytesUp, size);
    EXPECT_EQ(stats.bytesDown, size);
    // The relays announced more than the stack's own 64 KiB.
    EXPECT_GT(pair.widestClientWindow, 512u * 1024);
}

TEST_F(ForwardTest, DataTheStackHadNoMemoryForGoesOutWithoutFurtherTraffic)
{
    // Nothing is in flight when the stack refuses the first write, so no
    // acknowledgement brings the relay back and the client sends nothing
    // more: only the relay's own retry can deliver the data.
    const auto forward = forwardTo(9);
    const int fd = LocalSockets::connectTcp(forward->port());
    ASSERT_GE(fd, 0);
    // The dial must be over before segments start to fail, or the refusal would hit the connection
    // setup and not the data.
    ASSERT_TRUE(eventually([&] { return activeCount() == 1; }));
    // The count is kept for the whole process, so the test looks for an increase and not for a
    // fixed value.
    const int before = StackAllocationFailure::refused();
    StackAllocationFailure::failSegments(true);
    ASSERT_TRUE(LocalSockets::sendAll(fd, "held back"));
    const bool refused = eventually([&] { return StackAllocationFailure::refused() > before; });
    // Switched off before the result is asserted: a failing ASSERT leaves the test at once, and
    // the setting would carry over into later tests.
    StackAllocationFailure::failSegments(false);
    ASSERT_TRUE(refused);
    // "held back" is 9 bytes long.
    EXPECT_TRUE(eventually([&] { return pair.discarded == 9; }, 5s));
    ::shutdown(fd, SHUT_WR);
    LocalSockets::readAll(fd, 5s);
    ::close(fd);
    EXPECT_TRUE(eventually([&] { return ended == 1; }));
    EXPECT_EQ(stats.bytesUp, 9);
}

TEST_F(ForwardTest, RefusedDialClosesTheLocalConnection)
{
    const auto forward = forwardTo(81); // nothing listens there
    // The local connect succeeds all the same, because the forward accepts before it dials. The
    // client learns of the refusal from a stream that ends without data.
    const int fd = LocalSockets::connectTcp(forward->port());
    bool endedStream = false;
    EXPECT_EQ(LocalSockets::readAll(fd, 5s, &endedStream), "");
    EXPECT_TRUE(endedStream);
    ::close(fd);
    // The ended hook also runs for a relay whose dial failed.
    EXPECT_TRUE(eventually([&] { return ended == 1; }));
    EXPECT_EQ(stats.conns, 0);
}

TEST_F(ForwardTest, ClientResetWhileTheTargetStillAnswersEndsOnlyThatRelay)
{
    // The client resets right after sending: the relay reads the reset
    // first and then gets the echo to write into the dead socket, which
    // must end the relay and not raise SIGPIPE in the process.
    const auto forward = forwardTo(7);
    constexpr int rounds = 5;
    for (int i = 0; i < rounds; ++i) {
        const int fd = LocalSockets::connectTcp(forward->port());
        ASSERT_GE(fd, 0);
        // Waits for the dial, so the reset meets a connected relay and not one still being set up.
        ASSERT_TRUE(eventually([&] { return activeCount() == 1; }));
        ASSERT_TRUE(LocalSockets::sendAll(fd, std::string(1000, 'r')));
        // Lingering for zero seconds makes close send a reset instead of an orderly end.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        // Each round finishes before the next begins, so the wait for one active relay cannot be
        // satisfied by the previous round's.
        EXPECT_TRUE(eventually([&] { return ended == i + 1; }));
    }
    EXPECT_EQ(activeCount(), 0u);
    // A fresh connection shows that the process and the listening forward both survived the
    // resets.
    const int fd = LocalSockets::connectTcp(forward->port());
    LocalSockets::sendAll(fd, "alive");
    EXPECT_EQ(LocalSockets::readSome(fd, 5, 5s), "alive");
    ::close(fd);
}

TEST_F(ForwardTest, ClosingRelaysEndsTheirClientsAndTheForwardStaysUsable)
{
    const auto forward = forwardTo(7);
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(LocalSockets::connectTcp(forward->port()));
        LocalSockets::sendAll(clients.back(), "ping");
        // The echo proves that this relay is connected and carrying data before it gets closed.
        EXPECT_EQ(LocalSockets::readSome(clients.back(), 4, 5s), "ping");
    }
    ASSERT_TRUE(eventually([&] { return activeCount() == 3; }));
    std::set<std::shared_ptr<TcpRelay>> taken;
    {
        std::lock_guard lock(mutex);
        // Takes the relays out as TearDown does, so that close runs without the lock.
        taken.swap(active);
    }
    for (auto& r : taken)
        r->close();
    for (const int fd : clients) {
        bool endedStream = false;
        LocalSockets::readAll(fd, 5s, &endedStream);
        EXPECT_TRUE(endedStream);
        ::close(fd);
    }
    // Three clients sent 4 bytes each. Checked before the next connection adds its own.
    EXPECT_EQ(stats.bytesUp, 12);
    const int again = LocalSockets::connectTcp(forward->port());
    LocalSockets::sendAll(again, "again");
    EXPECT_EQ(LocalSockets::readSome(again, 5, 5s), "again");
    ::close(again);
}

TEST_F(ForwardTest, ConnectionsOfAnotherUserAreRefused)
{
    // Switching to another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const auto forward = forwardTo(7);
    const int port = forward->port();
    // The outcome comes back as a number: 0 when the stream ended without data, 1 when data came
    // or the stream stayed open, 2 when the connect itself failed.
    const int status = LocalSockets::asOtherUser([port] {
        const int fd = LocalSockets::connectTcp(port);
        if (fd < 0)
            return 2;
        LocalSockets::sendAll(fd, "x");
        bool endedStream = false;
        const std::string got = LocalSockets::readAll(fd, 5s, &endedStream);
        return got.empty() && endedStream ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stats.tcpForeignRefused, 1);
    // The refusal comes before the dial, so the server behind the stack never sees the connection.
    EXPECT_EQ(pair.serverConnections, 0);
}

// Sets up one UDP forward with a clock the test moves by hand, so idle times of seconds pass
// without waiting.
class UdpForwardTest : public ::testing::Test {
protected:
    std::shared_ptr<UdpForward> open(int port = 7)
    {
        const IpEndpoint target{*IpAddress::parse("10.9.0.1"), static_cast<std::uint16_t>(port)};
        // The forward asks this function for the time, so ownership runs out by the test's clock
        // and not the real one.
        auto opened = UdpForward::open(loop, pair.client(), stats, 0, target, [this] { return now.load(); });
        EXPECT_TRUE(opened.forward) << opened.error;
        return opened.forward;
    }

    void TearDown() override
    {
        // Still null when a test was skipped before it opened the forward.
        if (forward)
            forward->close();
        for (const int fd : sockets)
            ::close(fd);
        loop.stop(); // its last tasks still see the members
    }

    int socket()
    {
        // Kept in the list so that TearDown closes the socket even when an assertion ends the test
        // early.
        sockets.push_back(LocalSockets::udpSocket());
        return sockets.back();
    }

    StackPair pair;
    EventLoop loop;
    ForwardStats stats;
    // Atomic, because the forward can read it while the test thread moves it.
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1h};
    std::shared_ptr<UdpForward> forward;
    std::vector<int> sockets;
};

TEST_F(UdpForwardTest, OneSenderOwnsTheForwardUntilItFallsSilent)
{
    forward = open();
    const int a = socket();
    const int b = socket();
    ASSERT_TRUE(LocalSockets::sendUdp(a, forward->port(), "from a"));
    EXPECT_EQ(LocalSockets::receiveUdp(a, 3s), "from a");

    // B within the idle time: dropped and counted, replies still go to A.
    now = now.load() + 2s;
    LocalSockets::sendUdp(b, forward->port(), "from b");
    // The silence covers both ways to fail: b's datagram must not be echoed to b, and the forward
    // must not change hands.
    EXPECT_EQ(LocalSockets::receiveUdp(b, 300ms), std::nullopt);
    EXPECT_TRUE(eventually([&] { return stats.udpForeignDropped == 1; }));

    // A speaks again (refreshing its time), then stays silent for 3 s.
    LocalSockets::sendUdp(a, forward->port(), "a again");
    // The echo must be back before the clock moves; otherwise a's datagram could be stamped with
    // the later time.
    EXPECT_EQ(LocalSockets::receiveUdp(a, 3s), "a again");
    // With a's last datagram at 2 s, the clock now stands at 4.999 s, 1 ms short of the idle time.
    now = now.load() + 2999ms;
    LocalSockets::sendUdp(b, forward->port(), "too early");
    // Also gives the forward time to judge the datagram before the clock moves on.
    EXPECT_EQ(LocalSockets::receiveUdp(b, 300ms), std::nullopt);
    // Exactly 3 s of silence is enough. The dropped datagram in between did not extend a's hold,
    // or b would be refused again.
    now = now.load() + 1ms;
    LocalSockets::sendUdp(b, forward->port(), "b takes over");
    EXPECT_EQ(LocalSockets::receiveUdp(b, 3s), "b takes over");
    // Counts "from b" and "too early"; the takeover itself is no drop.
    EXPECT_EQ(stats.udpForeignDropped, 2);

    // A released forward goes to the next sender at once.
    forward->lock()->clear();
    LocalSockets::sendUdp(a, forward->port(), "a after release");
    EXPECT_EQ(LocalSockets::receiveUdp(a, 3s), "a after release");
}

TEST_F(UdpForwardTest, LargeDatagramsPassWhole)
{
    forward = open();
    const int a = socket();
    const std::string big(8000, 'z'); // above the MTU: fragments inside
    ASSERT_TRUE(LocalSockets::sendUdp(a, forward->port(), big));
    // A single receive has to return the whole datagram, so the fragments must be joined again in
    // both directions.
    EXPECT_EQ(LocalSockets::receiveUdp(a, 3s), big);
}

TEST_F(UdpForwardTest, SendersOfAnotherUserAreDroppedAndCounted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    forward = open();
    const int port = forward->port();
    // Returns 1 if the other user gets a reply and 0 if nothing arrives within the wait.
    const int status = LocalSockets::asOtherUser([port] {
        const int fd = LocalSockets::udpSocket();
        LocalSockets::sendUdp(fd, port, "intruder");
        return LocalSockets::receiveUdp(fd, 500ms) ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(eventually([&] { return stats.udpForeignDropped == 1; }));
    // The forward stayed free for our own user.
    const int a = socket();
    LocalSockets::sendUdp(a, forward->port(), "own");
    // Had the dropped datagram claimed the forward, this one would be refused, since the test
    // clock has not moved.
    EXPECT_EQ(LocalSockets::receiveUdp(a, 3s), "own");
}

TEST(DnsClientTest, LooksUpNamesThroughTheStack)
{
    StackPair pair;
    DnsClient dns(pair.client(), {*IpAddress::parse("10.9.0.1")});
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        std::string error;
    };
    // Letter case and a final dot make no difference to the lookup. An unknown name and a
    // malformed one give different errors, whose texts are compared word for word.
    const Case cases[] = {
        {"echo.test", {"10.9.0.1"}, ""},
        {"ECHO.test.", {"10.9.0.1"}, ""},
        {"dual.test", {"10.9.0.1", "fd09::1"}, ""},
        {"nowhere.test", {}, "Name nicht gefunden"},
        {"bad..name", {}, "ungültiger Name"},
    };
    for (const auto& c : cases) {
        const auto r = dns.lookup(c.name, 5s);
        std::vector<std::string> got;
        for (const auto& a : r.addresses)
            got.push_back(a.toString());
        // Compares the order too: for a name with both kinds, the IPv4 address comes before the
        // IPv6 one.
        EXPECT_EQ(got, c.addresses) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

TEST(DnsClientTest, GivesUpAtTheDeadlineWhenNoServerAnswers)
{
    StackPair pair;
    // Cut before the lookup starts, so neither server gets to reply.
    pair.cut = true;
    // Two servers, so that moving from one to the other is covered by the same deadline.
    DnsClient dns(pair.client(), {*IpAddress::parse("10.9.0.1"), *IpAddress::parse("fd09::1")});
    const auto start = std::chrono::steady_clock::now();
    const auto r = dns.lookup("echo.test", 1500ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.addresses.empty());
    EXPECT_EQ(r.error, "keine Antwort der DNS-Server");
    // Slightly below the 1500 ms asked for, to allow for timer rounding, yet high enough to catch
    // a lookup that gives up early.
    EXPECT_GE(took, 1400ms);
    // Set wide so that a slow machine does not fail the test; it is there to catch a lookup that
    // does not end.
    EXPECT_LT(took, 15s) << "no end at the deadline";
}

} // namespace
} // namespace wg::test
