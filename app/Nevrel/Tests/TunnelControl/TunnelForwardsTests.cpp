#include "Support/FakeTunnelLibrary.h"
#include "Support/LogCapture.h"

#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Forwards/TunnelForwards.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

ForwardTarget target(const QString& host, int port)
{
    return *ForwardTarget::make(host, port);
}

// The application exists before the bridge's worker starts its event loop.
struct WithApplication {
    WithApplication() { TestEventLoop::ensureApplication(); }
};

class TunnelForwardsTest
    : public ::testing::Test
    , protected WithApplication {
protected:
    std::optional<int> localPort(const ForwardTarget& to)
    {
        std::optional<std::optional<int>> answer;
        forwards.localPort(to, &context, [&answer](std::optional<int> port) { answer = port; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&answer] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
    std::optional<int> localUDPPort(const QString& ip, int port)
    {
        std::optional<std::optional<int>> answer;
        forwards.localUDPPort(ip, port, &context, [&answer](std::optional<int> p) { answer = p; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&answer] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
    // Waits until every library call queued so far has run.
    void drain()
    {
        bool done = false;
        bridge.run<int>([] { return 0; }, &context, [&done](int) { done = true; });
        ASSERT_TRUE(TestEventLoop::waitUntil([&done] { return done; }));
    }

    FakeTunnelLibrary library;
    TunnelBridgeQueue bridge;
    TunnelForwards forwards{library, bridge};
    QObject context;
};

TEST_F(TunnelForwardsTest, NothingWithoutARunningTunnel)
{
    EXPECT_EQ(localPort(target("192.168.1.1", 443)), std::nullopt);
    EXPECT_EQ(localUDPPort("192.168.1.30", 7004), std::nullopt);
    EXPECT_EQ(forwards.cachedLocalPort(target("192.168.1.1", 443)), std::nullopt);
    forwards.releaseUDPForward(41000);
    drain();
    EXPECT_TRUE(library.calls().isEmpty());
}

TEST_F(TunnelForwardsTest, AForwardIsMadeOnceAndCachedUntilTheTunnelChanges)
{
    forwards.setTunnel(true, 1);
    library.forwardReply = 41000;
    EXPECT_EQ(localPort(target("192.168.1.1", 443)), 41000);
    library.forwardReply = 42000;
    EXPECT_EQ(localPort(target("192.168.1.1", 443)), 41000);
    EXPECT_EQ(forwards.cachedLocalPort(target("192.168.1.1", 443)), 41000);
    EXPECT_EQ(forwards.cachedLocalPort(target("192.168.1.2", 443)), std::nullopt);
    EXPECT_EQ(library.calls(), QStringList{"addForward 0 192.168.1.1 443"});

    EXPECT_EQ(localUDPPort("192.168.1.30", 7004), 42000);
    forwards.releaseUDPForward(42000);
    EXPECT_EQ(localUDPPort("192.168.1.30", 7004), 42000);
    drain();
    EXPECT_EQ(library.calls().mid(1), (QStringList{"addUDPForward 0 192.168.1.30 7004", "releaseUDPForward 42000"}));

    // A stop and a new start: new forwards.
    forwards.setTunnel(false, 2);
    EXPECT_EQ(forwards.cachedLocalPort(target("192.168.1.1", 443)), std::nullopt);
    forwards.setTunnel(true, 3);
    library.forwardReply = 43000;
    EXPECT_EQ(localPort(target("192.168.1.1", 443)), 43000);
    EXPECT_EQ(library.calls().size(), 4);
}

TEST_F(TunnelForwardsTest, FailuresAreLoggedAndNotCached)
{
    forwards.setTunnel(true, 1);
    library.forwardReply = -1;
    library.lastErrorReply = QStringLiteral("Tunnel nicht gestartet");
    LogCapture log;
    EXPECT_EQ(localPort(target("cam.lan", 7447)), std::nullopt);
    library.lastErrorReply.reset();
    EXPECT_EQ(localUDPPort("10.0.0.9", 7004), std::nullopt);
    library.releaseReply = -1;
    forwards.releaseUDPForward(0);
    forwards.releaseUDPForward(41000);
    drain();
    TestEventLoop::waitUntil([&log] { return log.lines().size() >= 4; });
    EXPECT_EQ(
        log.lines(),
        (QStringList{QString::fromUtf8("Tunnel: Weiterleitung cam.lan:7447 – Tunnel nicht gestartet"),
                     QString::fromUtf8("Tunnel: UDP-Weiterleitung 10.0.0.9:7004 – Weiterleitung fehlgeschlagen"),
                     QString::fromUtf8("Tunnel: UDP-Weiterleitung freigeben – Ungültiger Port 0"),
                     QString::fromUtf8("Tunnel: UDP-Weiterleitung freigeben – Weiterleitung nicht freigegeben")}));

    library.forwardReply = 41000;
    EXPECT_EQ(localPort(target("cam.lan", 7447)), 41000);
}

TEST_F(TunnelForwardsTest, UnusableUdpTargetsNeverReachTheLibrary)
{
    forwards.setTunnel(true, 1);
    LogCapture log;
    EXPECT_EQ(localUDPPort("", 5000), std::nullopt);
    EXPECT_EQ(localUDPPort("10.0.0.9", 0), std::nullopt);
    EXPECT_EQ(localUDPPort("fe80::1%eth0", 5000), std::nullopt);
    drain();
    EXPECT_TRUE(library.calls().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(TunnelForwardsTest, AnAnswerForAnOlderTunnelIsDropped)
{
    forwards.setTunnel(true, 1);
    std::optional<std::optional<int>> answer;
    forwards.localPort(target("192.168.1.1", 443), &context, [&answer](std::optional<int> port) { answer = port; });
    forwards.setTunnel(false, 2);
    ASSERT_TRUE(TestEventLoop::waitUntil([&answer] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);

    forwards.setTunnel(true, 3);
    EXPECT_EQ(forwards.cachedLocalPort(target("192.168.1.1", 443)), std::nullopt);
}

} // namespace
