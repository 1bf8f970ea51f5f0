// Two of our devices talking to each other over loopback.
#include "TestPackets.h"
#include "support/Eventually.h"

#include "device/Device.h"
#include "device/Messages.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace wg;
using namespace wgtest;
using wg::test::eventually;
using namespace std::chrono_literals;

namespace {

// A UDP socket on loopback for the tests' own datagrams.
class RawSocket {
public:
    RawSocket()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RawSocket() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    void sendTo(std::uint16_t port, const std::vector<std::uint8_t>& data) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram within the time (empty when none), with its sender port.
    std::vector<std::uint8_t> receive(std::chrono::milliseconds wait, std::uint16_t* from = nullptr) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return {};
        std::vector<std::uint8_t> buf(65536);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (from)
            *from = ntohs(a.sin_port);
        return buf;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Passes datagrams between a device and the port of another, sending each
// one `copies` times (so a replay filter has something to do).
class Relay {
public:
    Relay(std::uint16_t target, int copies)
        : target_(target)
        , copies_(copies)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t port() const { return socket_.port(); }
    std::atomic<int> forwarded{0};

private:
    void run()
    {
        std::uint16_t client = 0;
        while (!stop_) {
            std::uint16_t from = 0;
            auto d = socket_.receive(50ms, &from);
            if (d.empty())
                continue;
            const std::uint16_t to = from == target_ ? client : target_;
            if (from != target_)
                client = from;
            if (to == 0)
                continue;
            for (int i = 0; i < copies_; ++i)
                socket_.sendTo(to, d);
            ++forwarded;
        }
    }
    RawSocket socket_;
    std::uint16_t target_;
    int copies_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Side {
    KeyPair keys = KeyPair::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Device> device;
    Inbox inbox;
    std::vector<std::string> logLines;
    std::mutex logMutex;

    explicit Side(LogLevel level = LogLevel::Verbose)
    {
        Device::Options o;
        o.logLevel = level;
        o.clock = clock;
        o.logSink = [this](std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        };
        device = std::make_unique<Device>(o);
        device->setInboundHandler([this](std::span<const std::uint8_t> p) { inbox.push(p.data(), p.size()); });
    }
    ~Side() { device.reset(); } // its threads write into the members below

    std::string get() const
    {
        std::string text;
        EXPECT_EQ(device->ipcGet(text), std::nullopt);
        return text;
    }
    std::string joinedLog()
    {
        std::lock_guard lock(logMutex);
        std::string all;
        for (const auto& l : logLines)
            all += l + "\n";
        return all;
    }
};

std::string peerLines(const Key& pub, std::uint16_t port, const std::string& allowed, int keepalive = 0,
                      const Key* psk = nullptr)
{
    std::string text = "public_key=" + pub.hex() + "\n";
    if (psk)
        text += "preshared_key=" + psk->hex() + "\n";
    if (port)
        text += "endpoint=127.0.0.1:" + std::to_string(port) + "\n";
    text += "persistent_keepalive_interval=" + std::to_string(keepalive) +
            "\nreplace_allowed_ips=true\nallowed_ip=" + allowed + "\n";
    return text;
}

class DevicePair : public ::testing::Test {
protected:
    Side a;
    Side b;
    Key psk = KeyPair::make().priv;

    // Brings both up; a knows b's port, b learns a's from the handshake
    // unless told.
    void connect(bool bKnowsA = false)
    {
        ASSERT_EQ(a.device->ipcSet("private_key=" + a.keys.priv.hex() + "\n"), std::nullopt);
        ASSERT_EQ(b.device->ipcSet("private_key=" + b.keys.priv.hex() + "\n"), std::nullopt);
        ASSERT_EQ(a.device->up(), std::nullopt);
        ASSERT_EQ(b.device->up(), std::nullopt);
        ASSERT_EQ(b.device->ipcSet(peerLines(a.keys.pub, bKnowsA ? a.device->listenPort() : 0, "10.0.0.1/32", 0, &psk)),
                  std::nullopt);
        ASSERT_EQ(a.device->ipcSet(peerLines(b.keys.pub, b.device->listenPort(), "10.0.0.0/24", 0, &psk)),
                  std::nullopt);
    }
};

} // namespace

TEST_F(DevicePair, HandshakeThenPacketsBothWays)
{
    connect();
    const auto ping = icmpEcho("10.0.0.1", "10.0.0.2", 7, 1, "hallo");
    const auto first = a.device->send(ping);
    EXPECT_EQ(first, Device::SendResult::Queued);
    EXPECT_EQ(b.inbox.next(), ping);

    // b learned a's endpoint from the handshake and answers there.
    const auto reply = udp4("10.0.0.2", "10.0.0.1", 53, 4000, "antwort");
    EXPECT_EQ(b.device->send(reply), Device::SendResult::Sent);
    EXPECT_EQ(a.inbox.next(), reply);
    EXPECT_EQ(getValue(b.get(), "endpoint"), "127.0.0.1:" + std::to_string(a.device->listenPort()));

    // Many packets in a row, of every size up to the MTU, arrive intact.
    for (std::size_t size = 0; size <= 1392; size += 97) {
        const auto p = udp4("10.0.0.1", "10.0.0.2", 1, 2, std::string(size, static_cast<char>('a' + size % 26)));
        ASSERT_EQ(a.device->send(p), Device::SendResult::Sent);
        ASSERT_EQ(b.inbox.next(), p) << size;
    }

    const std::string got = a.get();
    EXPECT_NE(getValue(got, "last_handshake_time_sec"), "0");
    EXPECT_NE(getValue(got, "tx_bytes"), "0");
    EXPECT_NE(getValue(got, "rx_bytes"), "0");
    EXPECT_EQ(got.find("private_key"), std::string::npos);
    EXPECT_EQ(got.find("preshared_key"), std::string::npos);
    EXPECT_EQ(got.find(psk.hex()), std::string::npos);
    EXPECT_EQ(got.find(a.keys.priv.hex()), std::string::npos);
    EXPECT_EQ(a.joinedLog().find(a.keys.priv.hex()), std::string::npos);
    // Every line the device logs carries its prefix.
    for (const auto& line : a.logLines)
        EXPECT_EQ(line.rfind("wg: ", 0), 0u) << line;
}

TEST_F(DevicePair, RefusesWrongSourcesDestinationsAndPresharedKey)
{
    connect();
    ASSERT_EQ(a.device->send(icmpEcho("10.0.0.1", "10.0.0.2", 1, 1, "x")), Device::SendResult::Queued);
    ASSERT_FALSE(b.inbox.next().empty());

    // A source b does not allow for a is dropped after decryption.
    EXPECT_EQ(a.device->send(udp4("10.0.0.9", "10.0.0.2", 1, 2, "spoofed")), Device::SendResult::Sent);
    EXPECT_TRUE(b.inbox.next(300ms).empty());
    // No peer for the destination; not IP at all.
    EXPECT_EQ(a.device->send(udp4("10.0.0.1", "192.168.5.5", 1, 2, "x")), Device::SendResult::NoPeer);
    const std::vector<std::uint8_t> junk(30, 0x11);
    EXPECT_EQ(a.device->send(junk), Device::SendResult::Dropped);

    // A different preshared key on one side: no session comes up.
    Side c;
    ASSERT_EQ(c.device->ipcSet("private_key=" + c.keys.priv.hex() + "\n"), std::nullopt);
    ASSERT_EQ(c.device->up(), std::nullopt);
    const Key otherPsk = KeyPair::make().priv;
    ASSERT_EQ(b.device->ipcSet(peerLines(c.keys.pub, 0, "10.0.0.3/32", 0, &psk)), std::nullopt);
    ASSERT_EQ(c.device->ipcSet(peerLines(b.keys.pub, b.device->listenPort(), "10.0.0.0/24", 0, &otherPsk)),
              std::nullopt);
    EXPECT_EQ(c.device->send(icmpEcho("10.0.0.3", "10.0.0.2", 1, 1, "x")), Device::SendResult::Queued);
    EXPECT_TRUE(b.inbox.next(500ms).empty());
    EXPECT_EQ(getValue(c.get(), "last_handshake_time_sec"), "0");
}

TEST_F(DevicePair, DuplicatedDatagramsAreDeliveredOnceAndEndpointsRoam)
{
    connect();
    // a reaches b only through a relay that sends everything twice.
    auto relay = std::make_unique<Relay>(b.device->listenPort(), 2);
    ASSERT_EQ(a.device->ipcSet("public_key=" + b.keys.pub.hex() +
                               "\nendpoint=127.0.0.1:" + std::to_string(relay->port()) + "\n"),
              std::nullopt);
    for (int i = 0; i < 20; ++i)
        a.device->send(udp4("10.0.0.1", "10.0.0.2", 1, 2, "paket " + std::to_string(i)));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b.inbox.next(), udp4("10.0.0.1", "10.0.0.2", 1, 2, "paket " + std::to_string(i)));
    EXPECT_TRUE(b.inbox.next(300ms).empty()) << "a duplicate got through";
    EXPECT_EQ(getValue(b.get(), "endpoint"), "127.0.0.1:" + std::to_string(relay->port()));

    // a's traffic now comes from another relay: b follows it there.
    auto second = std::make_unique<Relay>(b.device->listenPort(), 1);
    ASSERT_EQ(a.device->ipcSet("public_key=" + b.keys.pub.hex() +
                               "\nupdate_only=true\nendpoint=127.0.0.1:" + std::to_string(second->port()) + "\n"),
              std::nullopt);
    relay.reset();
    a.device->send(udp4("10.0.0.1", "10.0.0.2", 1, 2, "neu"));
    EXPECT_FALSE(b.inbox.next().empty());
    EXPECT_EQ(getValue(b.get(), "endpoint"), "127.0.0.1:" + std::to_string(second->port()));
    const auto back = udp4("10.0.0.2", "10.0.0.1", 2, 1, "zurück");
    b.device->send(back);
    EXPECT_EQ(a.inbox.next(), back);
}

TEST_F(DevicePair, BatchesArriveWholeAndInOrderEachBurstClosed)
{
    connect();
    // Shared with the handlers, which may outlive the test body.
    const auto handled = std::make_shared<std::atomic<int>>(0);
    const auto handledAtBurstEnd = std::make_shared<std::atomic<int>>(0);
    b.device->setInboundHandler(
        [this, handled](std::span<const std::uint8_t> p) {
            b.inbox.push(p.data(), p.size());
            ++*handled;
        },
        [handled, handledAtBurstEnd] { *handledAtBurstEnd = handled->load(); });
    const auto first = udp4("10.0.0.1", "10.0.0.2", 1, 2, "erst");
    a.device->send(first);
    ASSERT_EQ(b.inbox.next(), first);

    // More than the send queue holds, with packets between them that no
    // peer takes or that are no IP at all.
    std::vector<std::vector<std::uint8_t>> wanted;
    std::vector<std::vector<std::uint8_t>> all;
    for (int i = 0; i < 300; ++i) {
        wanted.push_back(udp4("10.0.0.1", "10.0.0.2", 1, 2, "Nummer " + std::to_string(i)));
        all.push_back(wanted.back());
        if (i % 100 == 0) {
            all.push_back(udp4("10.0.0.1", "192.0.2.9", 1, 2, "niemand"));
            all.push_back({1, 2, 3});
        }
    }
    std::vector<std::span<const std::uint8_t>> spans(all.begin(), all.end());
    a.device->sendBatch(spans);
    for (const auto& p : wanted)
        ASSERT_EQ(b.inbox.next(), p);
    EXPECT_TRUE(eventually([&] { return *handledAtBurstEnd == 301; })) << "the last burst was closed";
    EXPECT_EQ(b.inbox.size(), 0u);
}

TEST_F(DevicePair, RekeysAfterTimeAndRefusesStaleSessions)
{
    connect();
    const auto p = udp4("10.0.0.1", "10.0.0.2", 1, 2, "x");
    a.device->send(p);
    ASSERT_FALSE(b.inbox.next().empty());
    const std::string firstHandshake = getValue(a.get(), "last_handshake_time_sec");

    // After 121 s the initiator's next packet still goes out on the old
    // session, and starts a new handshake. (b's clock moves a little too:
    // it takes at most one initiation per 50 ms from a peer.)
    a.clock->advance(121s);
    b.clock->advance(1s);
    EXPECT_EQ(a.device->send(p), Device::SendResult::Sent);
    EXPECT_FALSE(b.inbox.next().empty());
    for (int i = 0; i < 500 && getValue(a.get(), "last_handshake_time_sec") == firstHandshake; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(getValue(a.get(), "last_handshake_time_sec"), firstHandshake);

    // b's clock runs 181 s on: its sessions are too old to send on, so the
    // packet waits for a fresh handshake, which b starts itself.
    b.clock->advance(181s);
    const auto back = udp4("10.0.0.2", "10.0.0.1", 2, 1, "y");
    EXPECT_EQ(b.device->send(back), Device::SendResult::Queued);
    EXPECT_EQ(a.inbox.next(), back);
}

TEST_F(DevicePair, GarbageChangesNothing)
{
    connect(true);
    a.device->send(udp4("10.0.0.1", "10.0.0.2", 1, 2, "x"));
    ASSERT_FALSE(b.inbox.next().empty());
    const std::string before = b.get();

    RawSocket attacker;
    std::vector<std::vector<std::uint8_t>> junk = {{},
                                                   {1},
                                                   {1, 0, 0, 0},
                                                   std::vector<std::uint8_t>(148, 0),
                                                   std::vector<std::uint8_t>(92, 0),
                                                   std::vector<std::uint8_t>(64, 0)};
    for (std::uint32_t type = 1; type <= 4; ++type) {
        for (std::size_t size : {4u, 31u, 32u, 64u, 92u, 148u, 200u}) {
            std::vector<std::uint8_t> d(size);
            Crypto::random(d.data(), d.size());
            msg::store32(d.data(), type);
            junk.push_back(d);
        }
    }
    for (const auto& d : junk)
        attacker.sendTo(b.device->listenPort(), d);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(b.get(), before);
    EXPECT_EQ(b.inbox.size(), 0u);
    EXPECT_TRUE(attacker.receive(100ms).empty());
    // The session still works.
    const auto p = udp4("10.0.0.1", "10.0.0.2", 1, 2, "danach");
    a.device->send(p);
    EXPECT_EQ(b.inbox.next(), p);
}

TEST_F(DevicePair, CookieReplyUnderLoad)
{
    connect(true);
    // A flood of initiations with a valid mac1 (anyone who knows b's public
    // key can make one) puts b under load; it then answers with cookies.
    RawSocket flooder;
    const Bytes32 bPub = b.keys.pub.bytes();
    const Bytes32 mac1Key = Crypto::hash({ByteView(reinterpret_cast<const std::uint8_t*>("mac1----"), 8), bPub});
    int cookies = 0;
    for (int i = 0; i < 120; ++i) {
        std::vector<std::uint8_t> m(msg::initiationSize);
        Crypto::random(m.data(), msg::initMac1);
        msg::store32(m.data(), msg::typeInitiation);
        const Bytes16 mac1 = Crypto::mac(mac1Key, {ByteView(m.data(), msg::initMac1)});
        std::memcpy(m.data() + msg::initMac1, mac1.data(), 16);
        flooder.sendTo(b.device->listenPort(), m);
    }
    // b works through the first initiations in full (each costs a
    // Diffie-Hellman) before it counts itself under load: its first cookie
    // reply may take a while on a busy machine.
    for (auto d = flooder.receive(10s); !d.empty(); d = flooder.receive(200ms)) {
        ASSERT_EQ(d.size(), msg::cookieReplySize);
        EXPECT_EQ(msg::load32(d.data()), msg::typeCookieReply);
        ++cookies;
    }
    EXPECT_GT(cookies, 0);

    // A real peer under the same load gets a cookie reply, puts the cookie
    // into mac2 of its retry and completes the handshake.
    Side c;
    ASSERT_EQ(c.device->ipcSet("private_key=" + c.keys.priv.hex() + "\n"), std::nullopt);
    ASSERT_EQ(c.device->up(), std::nullopt);
    ASSERT_EQ(b.device->ipcSet(peerLines(c.keys.pub, 0, "10.0.0.3/32")), std::nullopt);
    ASSERT_EQ(c.device->ipcSet(peerLines(b.keys.pub, b.device->listenPort(), "10.0.0.0/24")), std::nullopt);
    std::atomic<bool> flooding{true};
    std::thread keepLoaded([&] {
        while (flooding) {
            std::vector<std::uint8_t> m(msg::initiationSize);
            msg::store32(m.data(), msg::typeInitiation);
            const Bytes16 mac1 = Crypto::mac(mac1Key, {ByteView(m.data(), msg::initMac1)});
            std::memcpy(m.data() + msg::initMac1, mac1.data(), 16);
            flooder.sendTo(b.device->listenPort(), m);
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto p = udp4("10.0.0.3", "10.0.0.2", 1, 2, "trotz Last");
    EXPECT_EQ(c.device->send(p), Device::SendResult::Queued);
    // The retry comes after 5 s and a bit of c's time; c's clock stops at
    // 20 s, far from giving up, while a busy machine may need longer.
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (int i = 0; got.empty() && std::chrono::steady_clock::now() < deadline; ++i) {
        if (i < 20)
            c.clock->advance(1s);
        got = b.inbox.next(300ms);
    }
    EXPECT_EQ(got, p);
    flooding = false;
    keepLoaded.join();
    EXPECT_NE(c.joinedLog().find("Received a cookie reply"), std::string::npos);
}

TEST(Device, ConfigurationErrorsNeverShowSecrets)
{
    Side s;
    const Key secret = KeyPair::make().priv;
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string pub = "public_key=" + KeyPair::make().pub.hex() + "\n";
    const std::vector<Case> cases = {
        {"private_key=" + secret.hex().substr(1) + "\n", "invalid private key"},
        {"private_key=" + secret.hex() + "zz\n", "invalid private key"},
        {pub + "preshared_key=" + secret.hex().substr(2) + "\n", "invalid preshared key"},
        {pub + "endpoint=vpn.example.net:51820\n", "invalid endpoint \"vpn.example.net:51820\""},
        {pub + "allowed_ip=10.0.0.0/33\n", "invalid allowed IP \"10.0.0.0/33\""},
        {pub + "persistent_keepalive_interval=70000\n", "invalid persistent keepalive interval"},
        {"listen_port=-1\n", "invalid listen port"},
        {"fwmark=1\n", "invalid device key: \"fwmark\""},
        {pub + "protocol_version=2\n", "invalid peer key: \"protocol_version\""},
        {"nonsense\n", "invalid configuration line (no \"=\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(s.device->ipcSet(c.text), c.error);
    }
    EXPECT_EQ(s.joinedLog().find(secret.hex().substr(2, 40)), std::string::npos);

    // update_only leaves unknown peers alone; replace_peers empties the list.
    EXPECT_EQ(s.device->ipcSet("replace_peers=true\n"), std::nullopt);
    const Key other = KeyPair::make().pub;
    EXPECT_EQ(s.device->ipcSet("public_key=" + other.hex() + "\nupdate_only=true\nendpoint=1.2.3.4:5\n"), std::nullopt);
    EXPECT_EQ(s.get().find(other.hex()), std::string::npos);
    EXPECT_EQ(s.device->ipcSet(peerLines(other, 5, "10.1.0.0/16", 25)), std::nullopt);
    EXPECT_EQ(s.get(), "public_key=" + other.hex() +
                           "\nendpoint=127.0.0.1:5\nlast_handshake_time_sec=0\nlast_handshake_time_nsec=0\n"
                           "tx_bytes=0\nrx_bytes=0\npersistent_keepalive_interval=25\nallowed_ip=10.1.0.0/16\n");
    EXPECT_EQ(s.device->ipcSet("public_key=" + other.hex() + "\nupdate_only=true\nendpoint=[::ffff:1.2.3.4]:6\n"),
              std::nullopt);
    EXPECT_EQ(getValue(s.get(), "endpoint"), "1.2.3.4:6");
    EXPECT_EQ(s.device->ipcSet("replace_peers=true\n"), std::nullopt);
    EXPECT_EQ(s.get(), "");
}

TEST(Device, UpDownRebindAndClose)
{
    Side s;
    EXPECT_EQ(s.device->send(udp4("10.0.0.1", "10.0.0.2", 1, 2, "x")), Device::SendResult::Down);
    ASSERT_EQ(s.device->up(), std::nullopt);
    const std::uint16_t port = s.device->listenPort();
    EXPECT_NE(port, 0);
    EXPECT_EQ(getValue(s.get(), "listen_port"), std::to_string(port));
    ASSERT_EQ(s.device->bindUpdate(), std::nullopt);
    EXPECT_EQ(s.device->listenPort(), port);
    s.device->down();
    EXPECT_FALSE(s.device->isUp());
    EXPECT_EQ(s.device->listenPort(), 0);
    ASSERT_EQ(s.device->up(), std::nullopt);
    s.device->close();
    s.device->close();
    EXPECT_FALSE(s.device->isUp());
    EXPECT_EQ(s.device->up(), "device closed");
    EXPECT_EQ(s.device->ipcSet("listen_port=1\n"), "device closed");
}

TEST(Device, HandshakeRetriesGiveUpAndPersistentKeepalive)
{
    // The peer is a plain socket that never answers: initiations come every
    // 5 s (plus jitter) of the device's clock, 20 in all, then no more.
    Side s(LogLevel::Error);
    RawSocket deadPeer;
    const auto peerKeys = KeyPair::make();
    ASSERT_EQ(s.device->ipcSet("private_key=" + s.keys.priv.hex() + "\n"), std::nullopt);
    ASSERT_EQ(s.device->up(), std::nullopt);
    ASSERT_EQ(s.device->ipcSet(peerLines(peerKeys.pub, deadPeer.port(), "10.0.0.0/24")), std::nullopt);
    EXPECT_EQ(s.device->send(udp4("10.0.0.1", "10.0.0.2", 1, 2, "x")), Device::SendResult::Queued);

    std::set<std::uint32_t> senderIndices;
    auto drain = [&] {
        for (auto d = deadPeer.receive(300ms); !d.empty(); d = deadPeer.receive(50ms)) {
            EXPECT_EQ(d.size(), msg::initiationSize);
            senderIndices.insert(msg::load32(d.data() + msg::initSender));
        }
    };
    drain();
    EXPECT_EQ(senderIndices.size(), 1u);
    for (int i = 0; i < 30; ++i) {
        s.clock->advance(5400ms);
        drain();
    }
    EXPECT_EQ(senderIndices.size(), 20u) << "every attempt with a fresh index, then giving up";

    // With a persistent keepalive the device starts a handshake on its own
    // as soon as it is configured, and again after the interval.
    senderIndices.clear();
    s.clock->advance(600s); // past the wiping of keys, attempts start anew
    ASSERT_EQ(s.device->ipcSet("public_key=" + peerKeys.pub.hex() + "\npersistent_keepalive_interval=25\n"),
              std::nullopt);
    drain();
    EXPECT_EQ(senderIndices.size(), 1u);
}

TEST_F(DevicePair, PersistentKeepaliveReachesThePeer)
{
    connect();
    a.device->send(udp4("10.0.0.1", "10.0.0.2", 1, 2, "x"));
    ASSERT_FALSE(b.inbox.next().empty());
    auto rx = [this] { return std::stoull(getValue(b.get(), "rx_bytes")); };
    const auto quiet = rx();
    ASSERT_EQ(a.device->ipcSet("public_key=" + b.keys.pub.hex() + "\npersistent_keepalive_interval=25\n"),
              std::nullopt);
    // Turning it on sends one at once; then one per 25 s of silence.
    ASSERT_TRUE(eventually([&] { return rx() == quiet + 32; })) << "one empty transport message at once";
    a.clock->advance(26s);
    EXPECT_TRUE(eventually([&] { return rx() == quiet + 64; })) << "one more after the interval";
    EXPECT_EQ(b.inbox.size(), 0u) << "keepalives are not handed up";
}
