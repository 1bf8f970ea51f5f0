// The tunnel without a reachable peer: its endpoint is a loopback port
// nobody answers on, so everything but traffic can be checked.
#include "LocalSockets.h"

#include "tunnel/Tunnel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace wg {
namespace {

using test::LocalSockets;
using namespace std::chrono_literals;

// The text is eight lines long, which the line number expected for an appended ninth line relies
// on. The allowed ranges decide which forward targets the tests below see accepted.
std::string config(const std::string& endpoint = "127.0.0.1:9", const std::string& keepalive = "off")
{
    return "[Interface]\n"
           "PrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
           "Address = 10.0.0.2/32, fd00::2/128\n"
           "[Peer]\n"
           "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
           "AllowedIPs = 10.0.0.0/24, fd00::/64\n"
           "Endpoint = " +
           endpoint + "\nPersistentKeepalive = " + keepalive + "\n";
}

// The iterator's own descriptor is counted as well. It is part of each count, so comparing two
// results is still exact.
std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Restores the system resolver when a test replaced it.
struct ResolverGuard {
    // The resolver is shared by the whole process. A destructor puts it back even when an ASSERT
    // leaves the test early, which matters because a resolver may refer to the test's local
    // variables.
    ~ResolverGuard() { Tunnel::setResolver({}); }
};

TEST(TunnelTest, ForwardsAreReusedByTargetAndPortsChecked)
{
    auto started = Tunnel::start(config(), LogLevel::Silent);
    ASSERT_TRUE(started.tunnel) << started.error;
    Tunnel& t = *started.tunnel;

    const auto first = t.addForward(0, "10.0.0.1", 443);
    ASSERT_EQ(first.error, "");
    ASSERT_GT(first.port, 0);
    EXPECT_EQ(t.addForward(0, "10.0.0.1", 443).port, first.port);
    EXPECT_EQ(t.addForward(first.port + 1, "::ffff:10.0.0.1", 443).port, first.port);
    const auto v6 = t.addForward(0, "fd00::1", 443);
    EXPECT_EQ(v6.error, "");
    EXPECT_NE(v6.port, first.port);

    // Each row breaks one rule: remote port outside 1 to 65535, local port outside 0 to 65535 (0
    // lets the system choose), or a target outside the allowed ranges. The mapped address is
    // reported in its plain IPv4 form.
    const struct {
        int local;
        const char* host;
        int remote;
        std::string error;
    } refused[] = {
        {0, "10.0.0.1", 0, "ungültiger Zielport 0"},
        {0, "10.0.0.1", 65536, "ungültiger Zielport 65536"},
        {0, "10.0.0.1", -80, "ungültiger Zielport -80"},
        {65536, "10.0.0.1", 443, "ungültiger lokaler Port 65536"},
        {-1, "10.0.0.1", 443, "ungültiger lokaler Port -1"},
        {0, "192.168.1.1", 80, "Ziel 192.168.1.1 liegt nicht in AllowedIPs"},
        {0, "::ffff:192.168.1.1", 80, "Ziel 192.168.1.1 liegt nicht in AllowedIPs"},
        {0, "fd01::1", 80, "Ziel fd01::1 liegt nicht in AllowedIPs"},
    };
    for (const auto& r : refused) {
        const auto got = t.addForward(r.local, r.host, r.remote);
        EXPECT_EQ(got.port, 0) << r.host;
        EXPECT_EQ(got.error, r.error);
    }
    // A port in use by another listener: the system's error passes.
    const auto clash = t.addForward(first.port, "10.0.0.3", 80);
    EXPECT_EQ(clash.error, "listen tcp 127.0.0.1:" + std::to_string(first.port) + ": bind: Address already in use");

    const auto udp = t.addUdpForward(0, "10.0.0.1", 5000);
    ASSERT_EQ(udp.error, "");
    // UDP forwards follow the same rule of reuse by target, with mapped addresses taken as IPv4.
    EXPECT_EQ(t.addUdpForward(0, "::ffff:10.0.0.1", 5000).port, udp.port);
    EXPECT_EQ(t.addUdpForward(0, "10.0.0.1", 0).error, "ungültiger Zielport 0");
    // A host name is refused for its form, before any question of allowed ranges.
    EXPECT_EQ(t.addUdpForward(0, "cam.lan", 5000).error, "UDP-Ziel muss IP sein: \"cam.lan\" ist keine IP-Adresse");
    EXPECT_EQ(t.addUdpForward(0, "10.1.0.1", 5000).error, "Ziel 10.1.0.1 liegt nicht in AllowedIPs");
    // Release reports success as an empty optional and failure as a text. The port after it was
    // not handed out for UDP, so it gives the failure.
    EXPECT_EQ(t.releaseUdpForward(udp.port), std::nullopt);
    EXPECT_EQ(t.releaseUdpForward(udp.port + 1), "keine UDP-Weiterleitung auf Port " + std::to_string(udp.port + 1));
    // Forwards were opened but nobody connected through them, so there is nothing to reset.
    EXPECT_EQ(t.resetConnections(), 0);
}

TEST(TunnelTest, StatusOfAPeerWithoutHandshake)
{
    auto started = Tunnel::start(config(), LogLevel::Silent);
    ASSERT_TRUE(started.tunnel) << started.error;
    const auto s = started.tunnel->status();
    EXPECT_EQ(s.error, "");
    EXPECT_TRUE(s.status.up);
    ASSERT_EQ(s.status.peers.size(), 1u);
    const auto& p = s.status.peers[0];
    // The status shows the 32-byte key as 64 characters, not in the 44-character Base64 form of
    // the configuration.
    EXPECT_EQ(p.publicKey.size(), 64u);
    EXPECT_EQ(p.endpoint, "127.0.0.1:9");
    EXPECT_EQ(p.lastHandshake, 0);
    // -1 means there was no handshake, which keeps it apart from one that happened less than a
    // second ago.
    EXPECT_EQ(p.handshakeAgeSeconds, -1);
    EXPECT_EQ(p.keepaliveSeconds, 25) << "a keep-alive of off runs as 25 s";
    EXPECT_EQ(s.status.forwardConnections, 0);

    // Starts while the first tunnel is still up and is read after that one has closed, so the two
    // must not depend on each other.
    auto withKeepalive = Tunnel::start(config("127.0.0.1:9", "7"), LogLevel::Silent);
    started.tunnel->close();
    ASSERT_TRUE(withKeepalive.tunnel) << withKeepalive.error;
    EXPECT_EQ(withKeepalive.tunnel->status().status.peers.at(0).keepaliveSeconds, 7);
}

TEST(TunnelTest, AfterCloseEverythingIsRefusedAndTheListenersAreGone)
{
    auto started = Tunnel::start(config(), LogLevel::Silent);
    ASSERT_TRUE(started.tunnel) << started.error;
    Tunnel& t = *started.tunnel;
    const int tcp = t.addForward(0, "10.0.0.1", 80).port;
    const int udp = t.addUdpForward(0, "10.0.0.1", 5000).port;
    t.close();
    // A second close must do no harm.
    t.close();
    // This target had a forward before the close, the next one did not. Both must be refused, so
    // the closed state has to be checked before a known forward is handed out again.
    EXPECT_EQ(t.addForward(0, "10.0.0.1", 80).error, "Tunnel geschlossen");
    EXPECT_EQ(t.addForward(0, "10.0.0.9", 80).error, "Tunnel geschlossen");
    EXPECT_EQ(t.addUdpForward(0, "10.0.0.1", 5000).error, "Tunnel geschlossen");
    EXPECT_EQ(t.releaseUdpForward(udp), "Tunnel geschlossen");
    // The port was open until close(), so a failed connection shows that the listener is gone.
    EXPECT_EQ(LocalSockets::connectTcp(tcp), -1);
    EXPECT_EQ(t.resetConnections(), 0);
}

TEST(TunnelTest, FailedStartsLeaveNothingOpen)
{
    ResolverGuard guard;
    { // the stack's threads, started once per process
        // The temporary tunnel is destroyed at the end of the block. What stays open belongs to
        // the process and has to be in the count taken next, or it would look like a leak of the
        // failed starts.
        auto warmUp = Tunnel::start(config(), LogLevel::Silent);
    }
    const std::size_t before = openDescriptors();

    Tunnel::setResolver([](const std::string&) { return ResolveResult{std::nullopt, "keine Adresse"}; });
    // The endpoint has to be a name here, as the failing resolver is what ends this start.
    auto unresolved = Tunnel::start(config("gw.example:51820"), LogLevel::Silent);
    EXPECT_FALSE(unresolved.tunnel);
    EXPECT_EQ(unresolved.error, "Endpoint \"gw.example\" nicht auflösbar: keine Adresse");

    auto broken = Tunnel::start("[Interface]\nPrivateKey = abc # Kommentar\n", LogLevel::Silent);
    EXPECT_EQ(broken.error, "Zeile 2: PrivateKey: Schlüssel ist kein gültiges Base64");

    auto twice = Tunnel::start(config() + "[Interface]\n", LogLevel::Silent);
    EXPECT_EQ(twice.error, "Zeile 9: [Interface] mehrfach vorhanden");
    // Compared after all three failures, so a descriptor left behind by any of them shows up here.
    EXPECT_EQ(openDescriptors(), before);
}

TEST(TunnelTest, MoreThanOneIpv4AddressIsRefusedByTheStack)
{
    std::string text = config();
    // 21 is the length of the text searched for. The IPv6 address behind it stays, so the line
    // then holds two IPv4 addresses and one IPv6 address.
    text.replace(text.find("Address = 10.0.0.2/32"), 21, "Address = 10.0.0.2/32, 10.0.0.3/32");
    const auto started = Tunnel::start(text, LogLevel::Silent);
    EXPECT_FALSE(started.tunnel);
    // The message comes from setting up the stack, not from the parser: it names no line, unlike
    // the syntax errors in the test above.
    EXPECT_EQ(started.error, "lwIP: höchstens eine IPv4-Adresse je Tunnel möglich");
}

TEST(TunnelTest, RebindAndReresolveUseTheReplaceableResolver)
{
    ResolverGuard guard;
    std::string answer = "127.0.0.1";
    int asked = 0;
    // Holds the local variables by reference, so the test steers later lookups by changing
    // `answer`; an empty one means the name is not found.
    Tunnel::setResolver([&](const std::string& host) {
        ++asked;
        if (host != "gw.example" || answer.empty())
            return ResolveResult{std::nullopt, "nicht gefunden"};
        return ResolveResult{IpAddress::parse(answer), {}};
    });
    auto started = Tunnel::start(config("gw.example:9"), LogLevel::Silent);
    ASSERT_TRUE(started.tunnel) << started.error;
    Tunnel& t = *started.tunnel;
    EXPECT_EQ(t.status().status.peers.at(0).endpoint, "127.0.0.1:9");

    auto r = t.reresolve();
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.updates.size(), 1u);
    EXPECT_EQ(r.updates[0].host, "gw.example");
    EXPECT_EQ(r.updates[0].ip, "127.0.0.1");
    // The lookup succeeded but gave the address already in use, so the entry is listed and marked
    // as unchanged.
    EXPECT_FALSE(r.updates[0].changed);

    answer = "::ffff:127.0.0.2"; // taken as IPv4
    r = t.reresolve();
    ASSERT_EQ(r.updates.size(), 1u);
    EXPECT_EQ(r.updates[0].ip, "127.0.0.2");
    EXPECT_TRUE(r.updates[0].changed);
    EXPECT_EQ(t.status().status.peers.at(0).endpoint, "127.0.0.2:9");

    // From here lookups fail. Both reresolve() and rebind() must report that and leave the peer on
    // the last good endpoint, 127.0.0.2.
    answer.clear();
    r = t.reresolve();
    EXPECT_TRUE(r.updates.empty());
    EXPECT_EQ(r.error, "Endpoint \"gw.example\" nicht auflösbar: nicht gefunden");
    EXPECT_EQ(t.rebind(), "Endpoint \"gw.example\" nicht auflösbar: nicht gefunden");
    EXPECT_EQ(t.status().status.peers.at(0).endpoint, "127.0.0.2:9") << "nothing was set";

    answer = "127.0.0.1";
    // Unlike the failed attempt, this one looks the name up again and moves the peer to the new
    // address; an empty optional means success.
    EXPECT_EQ(t.rebind(), std::nullopt);
    EXPECT_EQ(t.status().status.peers.at(0).endpoint, "127.0.0.1:9");
}

} // namespace
} // namespace wg
