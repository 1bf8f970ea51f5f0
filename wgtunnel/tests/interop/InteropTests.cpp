// Our device against a real peer: the userspace reference implementation
// (wireguard-go, set up with wg) in a network namespace of its own, joined
// by a veth pair to a second namespace in which our device's sockets live.
// Needs root, ip, wireguard-go and wg; fails when any is missing.
#include "../TestPackets.h"
#include "../support/PeerNamespaces.h"

#include "device/Device.h"
#include "device/Messages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sodium.h>
#include <thread>

using namespace wg;
using namespace wgtest;
using namespace std::chrono_literals;

namespace {

std::string toBase64(const Key& key)
{
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(out, sizeof out, key.data(), 32, sodium_base64_VARIANT_ORIGINAL);
    return out;
}

// Runs fn on a thread that has entered the network namespace; sockets it
// opens belong there.
template <typename F>
auto inNamespace(const std::string& ns, F fn)
{
    return std::async(std::launch::async,
                      [ns, fn]() mutable {
                          const int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
                          if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
                              throw std::runtime_error("cannot enter namespace " + ns);
                          ::close(fd);
                          return fn();
                      })
        .get();
}

// The two namespaces, the veth pair and the peer process (see
// PeerNamespaces), with the peer's keys and its WireGuard interface.
class PeerNamespace {
public:
    static constexpr std::uint16_t peerPort = 51820;

    // The addresses on the veth pair.
    std::string peerV4() const { return ns_.peerV4(); }
    std::string localV4() const { return ns_.localV4(); }
    std::string peerV6() const { return ns_.peerV6(); }
    std::string localV6() const { return ns_.localV6(); }

    // Sets everything up; false (with the reason in the test output) on failure.
    ::testing::AssertionResult start(const Key& ourPublic, const std::string& ourEndpoint = {})
    {
        if (auto created = ns_.create({"ping"}); !created)
            return created;
        if (auto started = ns_.startWireguardGo(peerNs, iface); !started)
            return started;
        const auto keyFile = ns_.writeKey(toBase64(peerKeys.priv));
        const std::string p = ns_.peerExec();
        std::string wgSet = p + "wg set " + iface + " private-key " + keyFile.string() + " listen-port " +
                            std::to_string(peerPort) + " peer " + toBase64(ourPublic) + " allowed-ips 10.99.0.2/32";
        if (!ourEndpoint.empty())
            wgSet += " endpoint " + ourEndpoint;
        const std::vector<std::string> tunnel = {
            wgSet,
            p + "ip addr add 10.99.0.1/24 dev " + iface,
            p + "ip link set " + iface + " up",
        };
        for (const auto& c : tunnel)
            if (ns_.run(c) != 0)
                return ::testing::AssertionFailure() << "failed: " << c;
        return ::testing::AssertionSuccess();
    }

    std::string wgShow(const std::string& what) const { return ns_.wgShow(iface, what); }

private:
    wg::test::PeerNamespaces ns_{{"nvwg", 'x', 31, true}};

public:
    KeyPair peerKeys = KeyPair::make();
    const std::string peerNs = ns_.peerNs, localNs = ns_.localNs, iface = ns_.iface;
    const std::filesystem::path logFile = ns_.logFile;
};

struct OurSide {
    KeyPair keys = KeyPair::make();
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<Device> device;
    Inbox inbox;

    // With a manual clock the test moves our device's time by hand.
    explicit OurSide(bool manualClock = false)
    {
        Device::Options o;
        o.logLevel = LogLevel::Verbose;
        o.logSink = [this](std::string_view line) {
            Logger::standardLog(line);
            std::lock_guard lock(logMutex);
            log.append(line).append("\n");
        };
        if (manualClock) {
            clock = std::make_shared<ManualClock>();
            o.clock = clock;
        }
        device = std::make_unique<Device>(o);
        device->setInboundHandler([this](std::span<const std::uint8_t> p) { inbox.push(p.data(), p.size()); });
    }
    ~OurSide() { device.reset(); }

    std::string joinedLog()
    {
        std::lock_guard lock(logMutex);
        return log;
    }
    std::mutex logMutex;
    std::string log;

    // Brings the device up inside the namespace, with the peer at endpoint.
    void start(const PeerNamespace& ns, const std::string& endpoint, int listenPort = 0)
    {
        const std::string config =
            "private_key=" + keys.priv.hex() + "\nlisten_port=" + std::to_string(listenPort) +
            "\nreplace_peers=true\npublic_key=" + ns.peerKeys.pub.hex() + "\n" +
            (endpoint.empty() ? std::string() : "endpoint=" + endpoint + "\n") +
            "persistent_keepalive_interval=0\nreplace_allowed_ips=true\nallowed_ip=10.99.0.0/24\n";
        auto error = inNamespace(ns.localNs, [&] {
            auto e = device->ipcSet(config);
            return e ? e : device->up();
        });
        ASSERT_EQ(error, std::nullopt);
    }
};

bool isEchoReply(const std::vector<std::uint8_t>& p, std::uint16_t id, std::uint16_t seq, const std::string& data)
{
    if (p.size() != 28 + data.size() || p[9] != 1 || p[20] != 0)
        return false;
    return p[24] == (id >> 8) && p[25] == (id & 0xff) && p[26] == (seq >> 8) && p[27] == (seq & 0xff) &&
           std::equal(data.begin(), data.end(), p.begin() + 28);
}

} // namespace

TEST(Interop, WeInitiateAndThePeersKernelAnswersPings)
{
    PeerNamespace ns;
    OurSide our;
    ASSERT_TRUE(ns.start(our.keys.pub));
    our.start(ns, ns.peerV4() + ":" + std::to_string(PeerNamespace::peerPort));

    for (std::uint16_t seq = 1; seq <= 5; ++seq) {
        const std::string data = "nevrel ping " + std::to_string(seq);
        our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 0x4e56, seq, data));
        EXPECT_TRUE(isEchoReply(our.inbox.next(5000ms), 0x4e56, seq, data)) << "no echo reply for " << seq;
    }
    // A large packet, near the MTU.
    const std::string big(1300, 'z');
    our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 1, 99, big));
    EXPECT_TRUE(isEchoReply(our.inbox.next(5000ms), 1, 99, big));

    std::string got;
    ASSERT_EQ(our.device->ipcGet(got), std::nullopt);
    EXPECT_NE(getValue(got, "last_handshake_time_sec"), "0");
    EXPECT_NE(ns.wgShow("latest-handshakes").find(toBase64(our.keys.pub)), std::string::npos);
    EXPECT_EQ(ns.wgShow("latest-handshakes").find("\t0\n"), std::string::npos) << ns.wgShow("latest-handshakes");
}

TEST(Interop, PeerInitiatesAndWeAnswerItsPing)
{
    PeerNamespace ns;
    OurSide our;
    const int ourPort = 51900;
    ASSERT_TRUE(ns.start(our.keys.pub, ns.localV4() + ":" + std::to_string(ourPort)));
    our.start(ns, {}, ourPort);

    // The peer's kernel pings us; we answer each request by hand.
    auto ping = std::async(std::launch::async, [&] {
        return std::system(
            ("ip netns exec " + ns.peerNs + " ping -c 3 -i 0.3 -W 5 10.99.0.2 >>" + ns.logFile.string() + " 2>&1")
                .c_str());
    });
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> request = our.inbox.next(8000ms);
        if (request.size() < 28 || request[9] != 1 || request[20] != 8)
            break;
        // Swap the addresses, turn the request into a reply.
        std::vector<std::uint8_t> payload(request.begin() + 28, request.end());
        const std::uint16_t id = static_cast<std::uint16_t>(request[24] << 8 | request[25]);
        const std::uint16_t seq = static_cast<std::uint16_t>(request[26] << 8 | request[27]);
        auto reply = icmpEcho("10.99.0.2", "10.99.0.1", id, seq, std::string(payload.begin(), payload.end()));
        reply[20] = 0; // echo reply
        reply[22] = reply[23] = 0;
        const std::uint16_t c = checksum(reply.data() + 20, reply.size() - 20);
        reply[22] = static_cast<std::uint8_t>(c >> 8);
        reply[23] = static_cast<std::uint8_t>(c & 0xff);
        EXPECT_EQ(our.device->send(reply), Device::SendResult::Sent);
        ++answered;
    }
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(ping.get(), 0) << "the peer's ping got no answers";
}

TEST(Interop, UdpOverIpv6EndpointGetsThePeersPortUnreachable)
{
    PeerNamespace ns;
    OurSide our;
    ASSERT_TRUE(ns.start(our.keys.pub));
    our.start(ns, "[" + ns.peerV6() + "]:" + std::to_string(PeerNamespace::peerPort));

    // Nobody listens on port 9 of the peer: its kernel answers with ICMP
    // "port unreachable" quoting our datagram.
    const auto datagram = udp4("10.99.0.2", "10.99.0.1", 40000, 9, "hallo?");
    our.device->send(datagram);
    const auto answer = our.inbox.next(5000ms);
    ASSERT_GE(answer.size(), 28u + 20u);
    EXPECT_EQ(answer[9], 1); // ICMP
    EXPECT_EQ(answer[20], 3); // destination unreachable
    EXPECT_EQ(answer[21], 3); // port unreachable
    EXPECT_TRUE(std::equal(datagram.begin() + 12, datagram.begin() + 20, answer.begin() + 28 + 12));
    EXPECT_NE(ns.wgShow("endpoints").find("[" + ns.localV6() + "]:"), std::string::npos) << ns.wgShow("endpoints");
}

TEST(Interop, PeerFollowsUsToANewPortAndRebind)
{
    PeerNamespace ns;
    OurSide our;
    ASSERT_TRUE(ns.start(our.keys.pub));
    our.start(ns, ns.peerV4() + ":" + std::to_string(PeerNamespace::peerPort), 51901);
    our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 2, 1, "a"));
    ASSERT_TRUE(isEchoReply(our.inbox.next(5000ms), 2, 1, "a"));
    EXPECT_NE(ns.wgShow("endpoints").find(ns.localV4() + ":51901"), std::string::npos) << ns.wgShow("endpoints");

    // A new listen port: the peer learns it from our next packet.
    ASSERT_EQ(inNamespace(ns.localNs, [&] { return our.device->ipcSet("listen_port=51902\n"); }), std::nullopt);
    our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 2, 2, "b"));
    EXPECT_TRUE(isEchoReply(our.inbox.next(5000ms), 2, 2, "b"));
    EXPECT_NE(ns.wgShow("endpoints").find(ns.localV4() + ":51902"), std::string::npos) << ns.wgShow("endpoints");

    // Re-opening the sockets keeps the session.
    ASSERT_EQ(inNamespace(ns.localNs, [&] { return our.device->bindUpdate(); }), std::nullopt);
    our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 2, 3, "c"));
    EXPECT_TRUE(isEchoReply(our.inbox.next(5000ms), 2, 3, "c"));
}

TEST(Interop, RenewsTheSessionWithThePeerAsItAges)
{
    PeerNamespace ns;
    OurSide our(true);
    ASSERT_TRUE(ns.start(our.keys.pub));
    our.start(ns, ns.peerV4() + ":" + std::to_string(PeerNamespace::peerPort));
    our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 3, 1, "alt"));
    ASSERT_TRUE(isEchoReply(our.inbox.next(5000ms), 3, 1, "alt"));
    auto handshakeTime = [&] {
        std::string got;
        our.device->ipcGet(got);
        return getValue(got, "last_handshake_time_sec");
    };
    const std::string first = handshakeTime();

    // 121 s on our clock: the next packet goes out on the old session and
    // starts a new handshake, which the peer answers (once 50 ms of its real
    // time have passed since the first one; before, it drops it as a flood
    // and our clock, standing still, never retries).
    std::this_thread::sleep_for(100ms);
    our.clock->advance(121s);
    our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 3, 2, "noch alt"));
    EXPECT_TRUE(isEchoReply(our.inbox.next(5000ms), 3, 2, "noch alt"));
    for (int i = 0; i < 500 && handshakeTime() == first; ++i)
        std::this_thread::sleep_for(20ms);
    const std::string second = handshakeTime();
    EXPECT_NE(second, first);
    our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 3, 3, "neu"));
    EXPECT_TRUE(isEchoReply(our.inbox.next(5000ms), 3, 3, "neu"));

    // 181 s more: every session is too old to use; the packet waits for a
    // fresh handshake and then goes through. (The peer takes at most one
    // initiation per 50 ms of its real time.)
    std::this_thread::sleep_for(100ms);
    our.clock->advance(181s);
    EXPECT_EQ(our.device->send(icmpEcho("10.99.0.2", "10.99.0.1", 3, 4, "frisch")), Device::SendResult::Queued);
    EXPECT_TRUE(isEchoReply(our.inbox.next(5000ms), 3, 4, "frisch"));
    EXPECT_NE(handshakeTime(), second);
}

TEST(Interop, TakesThePeersCookieUnderLoad)
{
    PeerNamespace ns;
    OurSide our(true);
    ASSERT_TRUE(ns.start(our.keys.pub));
    our.start(ns, ns.peerV4() + ":" + std::to_string(PeerNamespace::peerPort));

    // Bursts of initiations with a valid mac1 keep the peer's handshake
    // queue long, so the peer answers initiations with cookie replies. The
    // bursts stay short of filling its queue, so our own messages get in.
    std::atomic<bool> flooding{true};
    std::atomic<int> cookieReplies{0};
    auto flood = std::async(std::launch::async, [&] {
        return inNamespace(ns.localNs, [&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(PeerNamespace::peerPort);
            inet_pton(AF_INET, ns.peerV4().c_str(), &to.sin_addr);
            timeval shortWait{0, 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
            const char label[] = "mac1----";
            const Bytes32 key =
                Crypto::hash({ByteView(reinterpret_cast<const std::uint8_t*>(label), 8), ns.peerKeys.pub.bytes()});
            std::vector<std::uint8_t> m(msg::initiationSize);
            while (flooding) {
                for (int i = 0; i < 400; ++i) {
                    Crypto::random(m.data(), msg::initMac1);
                    msg::store32(m.data(), msg::typeInitiation);
                    const Bytes16 mac = Crypto::mac(key, {ByteView(m.data(), msg::initMac1)});
                    std::memcpy(m.data() + msg::initMac1, mac.data(), 16);
                    ::sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                }
                std::uint8_t reply[256];
                while (::recv(fd, reply, sizeof reply, 0) == static_cast<ssize_t>(msg::cookieReplySize))
                    ++cookieReplies;
                std::this_thread::sleep_for(30ms);
            }
            ::close(fd);
            return 0;
        });
    });
    for (int i = 0; i < 1000 && cookieReplies == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(cookieReplies.load(), 0) << "the peer never came under load";

    // Our first initiation gets a cookie reply; the retry carries mac2 and
    // is accepted although the peer is still under load. The flood overruns
    // the peer's socket buffer, which drops datagrams of any kind: the device
    // retries its initiations, and the echo is asked again like ping does.
    const auto echo = icmpEcho("10.99.0.2", "10.99.0.1", 4, 1, "unter Last");
    our.device->send(echo);
    std::vector<std::uint8_t> reply;
    for (int i = 0; i < 10 && reply.empty(); ++i) {
        reply = our.inbox.next(500ms);
        if (reply.empty()) {
            our.clock->advance(5500ms);
            our.device->send(echo);
        }
    }
    flooding = false;
    flood.get();
    EXPECT_TRUE(isEchoReply(reply, 4, 1, "unter Last")) << our.joinedLog();
    EXPECT_NE(our.joinedLog().find("Received a cookie reply"), std::string::npos) << our.joinedLog();
}
