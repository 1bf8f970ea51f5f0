#include "DurududOzo/ConsoleDiscovery.h"
#include "DurududOzo/ConsoleProbe.h"
#include "DurududOzo/DiscoveryPacket.h"

#include "ConsoleTestServer.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>

#include <atomic>
#include <thread>

static QByteArray record(quint8 type, const QByteArray& value)
{
    QByteArray out;
    out.append(static_cast<char>(type));
    out.append(static_cast<char>((value.size() >> 8) & 0xff));
    out.append(static_cast<char>(value.size() & 0xff));
    return out + value;
}

static QByteArray reply(const QByteArray& payload)
{
    QByteArray out("\x01\x00", 2);
    out.append(static_cast<char>((payload.size() >> 8) & 0xff));
    out.append(static_cast<char>(payload.size() & 0xff));
    return out + payload;
}

static DiscoveredConsole at(const QString& ip, std::optional<QString> mac = {}, std::optional<QString> hostname = {},
                            std::optional<QString> model = {})
{
    return DiscoveredConsole{ip, std::move(mac), std::move(hostname), std::move(model)};
}

TEST(DiscoveryPacket, RequestIsFourBytes)
{
    EXPECT_EQ(DiscoveryPacket::request(), QByteArray("\x01\x00\x00\x00", 4));
}

TEST(DiscoveryPacket, ParsesRepliesAndRefusesMalformedOnes)
{
    const QString ip = QStringLiteral("192.168.1.5");
    const QByteArray macRecord = record(2, QByteArray::fromHex("F492BF123456C0A80101"));
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<DiscoveredConsole> expected;
    };
    const QList<Case> cases{
        {"own echo", DiscoveryPacket::request(), std::nullopt},
        {"length zero", QByteArray::fromHex("0100000000"), std::nullopt},
        {"length beyond datagram", QByteArray::fromHex("0100000500000000"), std::nullopt},
        {"wrong version", QByteArray::fromHex("020000020000"), std::nullopt},
        {"wrong command", QByteArray::fromHex("010100020000"), std::nullopt},
        {"tiny payload", QByteArray::fromHex("010000020000"), at(ip)},
        {"type 2 mac", reply(macRecord), at(ip, "f4:92:bf:12:34:56")},
        {"type 1 mac", reply(record(1, QByteArray::fromHex("AABBCCDDEEFF"))), at(ip, "aa:bb:cc:dd:ee:ff")},
        {"type 1 of length 8 skipped", reply(record(1, QByteArray::fromHex("AABBCCDDEEFF0011"))), at(ip)},
        {"model 12 then 20", reply(record(12, "A") + record(20, "B")), at(ip, {}, {}, "B")},
        {"model 20 then 12", reply(record(20, "B") + record(12, "A")), at(ip, {}, {}, "B")},
        {"model 21", reply(record(12, "A") + record(21, "C")), at(ip, {}, {}, "C")},
        {"later record wins", reply(record(11, "old") + record(11, "new")), at(ip, {}, "new")},
        {"all fields", reply(macRecord + record(11, "Heimkonsole") + record(12, "KONSOLEPRO") + record(99, "x")),
         at(ip, "f4:92:bf:12:34:56", "Heimkonsole", "KONSOLEPRO")},
        {"empty and invalid text",
         reply(record(11, "") + record(12, "\xff"
                                           "a")),
         at(ip, {}, "", QString(QChar::ReplacementCharacter) + "a")},
        {"leftover bytes ignored", reply(record(11, "ok") + QByteArray("\x0c\x00", 2)), at(ip, {}, "ok")},
        {"bytes after payload ignored", reply(record(11, "ok")) + QByteArray("\x0c\x00\x09", 3), at(ip, {}, "ok")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiscoveryPacket::parse(c.bytes, ip), c.expected) << c.name;
    }

    // A record one byte longer than the payload spoils the whole reply,
    // good records before it included.
    QByteArray overrun = reply(macRecord + record(11, "abc"));
    overrun[overrun.size() - 4] = 4; // stated value length 4, three bytes present
    EXPECT_EQ(DiscoveryPacket::parse(overrun, ip), std::nullopt);
}

TEST(DiscoveredConsole, DisplayNamePrefersModelThenHostName)
{
    EXPECT_EQ(at("10.0.0.1", {}, "host", "model").displayName(), "model");
    EXPECT_EQ(at("10.0.0.1", {}, "host").displayName(), "host");
    EXPECT_EQ(at("10.0.0.1", {}, "").displayName(), "");
    EXPECT_EQ(at("10.0.0.1").displayName(), "10.0.0.1");
    EXPECT_NE(at("10.0.0.1", ""), at("10.0.0.1")) << "an empty text is not an absent one";
}

TEST(ConsoleProbe, FormatMAC)
{
    EXPECT_EQ(ConsoleProbe::formatMAC("F4-92-BF-12-34-56"), "f4:92:bf:12:34:56");
    EXPECT_EQ(ConsoleProbe::formatMAC("f492bf123456"), "f4:92:bf:12:34:56");
    EXPECT_EQ(ConsoleProbe::formatMAC("F4:92:BF"), "f4:92:bf");
    EXPECT_EQ(ConsoleProbe::formatMAC(""), "");
}

TEST(ConsoleProbe, ParsesTheSystemReply)
{
    const DiscoveredConsole candidate = at("192.168.1.1", {}, "konsole-host", "Heimkonsole");
    const DiscoveredConsole withMac = at("192.168.1.1", "aa:bb:cc:dd:ee:ff");
    struct Case {
        const char* name;
        QByteArray body;
        DiscoveredConsole candidate;
        std::optional<DiscoveredConsole> expected;
    };
    const QList<Case> cases{
        {"named console", R"({"name":"Home","mac":"F4-92-BF-12-34-56","hardware":{"shortname":"KONSOLEPRO"}})",
         candidate, at("192.168.1.1", "f4:92:bf:12:34:56", "Home", "Home (KONSOLEPRO)")},
        {"candidate mac wins", R"({"mac":"F4-92-BF-12-34-56","hardware":{"shortname":"KONSOLEPRO"}})", withMac,
         at("192.168.1.1", "aa:bb:cc:dd:ee:ff", {}, "KONSOLEPRO")},
        {"empty name keeps host name", R"({"name":"","hardware":{"shortname":"REKORDER"},"other":1})", candidate,
         at("192.168.1.1", {}, "konsole-host", "REKORDER")},
        {"no hardware", R"({"name":"Home"})", candidate, std::nullopt},
        {"empty shortname", R"({"name":"Home","hardware":{"shortname":""}})", candidate, std::nullopt},
        {"wrong type", R"({"name":5,"hardware":{"shortname":"KONSOLEPRO"}})", candidate, std::nullopt},
        {"hardware not an object", R"({"hardware":"KONSOLEPRO"})", candidate, std::nullopt},
        {"not JSON", "<html>", candidate, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleProbe::parse(c.body, c.candidate), c.expected) << c.name;
    }
}

TEST(ConsoleDiscovery, DefaultGatewayFromRouteTable)
{
    const QByteArray table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                             "wlan0\t00000000\t0202A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                             "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                             "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                             "tun0\t00000000\t0100000A\t0001\t0\t0\t50\t00000000\t0\t0\t0\n";
    EXPECT_EQ(ConsoleDiscovery::gatewayFromRouteTable(table), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(ConsoleDiscovery::gatewayFromRouteTable(table.left(table.indexOf('\n') + 1)), std::nullopt);
    EXPECT_EQ(ConsoleDiscovery::gatewayFromRouteTable(""), std::nullopt);
}

TEST(ConsoleDiscovery, SortsByAddressText)
{
    const auto sorted =
        ConsoleDiscovery::sortedByAddress({at("192.168.1.2"), at("192.168.1.10", "b"), at("192.168.1.10", "a")});
    EXPECT_EQ(sorted, (QList<DiscoveredConsole>{at("192.168.1.10", "b"), at("192.168.1.10", "a"), at("192.168.1.2")}));
}

// Answers the first discovery request on 127.0.0.1 with the given
// datagrams, in order, and counts every request. Only the first: the answers
// to a repeated request could reach the broadcast just as its time ends,
// after the first of them and before the last, and on a loaded machine
// sometimes do.
class DiscoveryResponder {
public:
    explicit DiscoveryResponder(QList<QByteArray> replies)
        : m_replies(std::move(replies))
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                if (datagram.data() != DiscoveryPacket::request())
                    continue;
                if (++requests > 1)
                    continue;
                for (const QByteArray& answer : m_replies) {
                    m_socket.writeDatagram(answer, datagram.senderAddress(),
                                           static_cast<quint16>(datagram.senderPort()));
                }
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }
    int requests = 0;

private:
    QUdpSocket m_socket;
    QList<QByteArray> m_replies;
};

class DiscoveryNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    static QList<DiscoveredConsole> runBroadcast(double seconds, quint16 port)
    {
        QList<DiscoveredConsole> result;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            result = ConsoleDiscovery::broadcast(seconds, QStringLiteral("127.0.0.1"), port);
            finished = true;
        });
        TestEventLoop::waitUntil([&] { return finished.load(); }, 20000);
        worker.join();
        return result;
    }

    // Everything on 127.0.0.1, the router included.
    static DiscoveryOptions loopbackOptions(quint16 discoveryPort, quint16 consolePort)
    {
        DiscoveryOptions options;
        options.broadcastAddress = QStringLiteral("127.0.0.1");
        options.discoveryPort = discoveryPort;
        options.probe = ProbeOptions{consolePort, 3000};
        options.gateway = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        return options;
    }

    static std::optional<DiscoveredConsole> runProbe(const DiscoveredConsole& candidate, quint16 port)
    {
        std::optional<DiscoveredConsole> result;
        bool finished = false;
        ConsoleProbe::probe(
            candidate, nullptr,
            [&](std::optional<DiscoveredConsole> console) {
                result = std::move(console);
                finished = true;
            },
            ProbeOptions{port, 3000});
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return finished; }));
        return result;
    }
};

TEST_F(DiscoveryNetworkTest, BroadcastKeepsTheLaterReplyAndResendsAtMostOncePerSecond)
{
    DiscoveryResponder responder({reply(record(11, "first")), QByteArray("junk"), reply(record(11, "second"))});
    const QList<DiscoveredConsole> found = runBroadcast(1.5, responder.port());
    EXPECT_EQ(found, (QList<DiscoveredConsole>{at("127.0.0.1", {}, "second")}));
    EXPECT_GE(responder.requests, 1);
    EXPECT_LE(responder.requests, 2);
}

TEST_F(DiscoveryNetworkTest, BroadcastToAnUnusableAddressFindsNothing)
{
    EXPECT_TRUE(ConsoleDiscovery::broadcast(0.1, QStringLiteral("not an address"), 10001).isEmpty());
}

TEST_F(DiscoveryNetworkTest, ProbeReadsTheSystemPageWithoutCredentials)
{
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    console.route("GET", "/api/system", TestResponse::json(R"({"name":"Home","hardware":{"shortname":"KONSOLEPRO"}})"));
    EXPECT_EQ(runProbe(at("127.0.0.1", "aa:bb:cc:dd:ee:ff"), console.port()),
              at("127.0.0.1", "aa:bb:cc:dd:ee:ff", "Home", "Home (KONSOLEPRO)"));
    ASSERT_EQ(console.requests().size(), 1);
    for (const char* header : {"X-API-KEY", "Authorization", "Cookie"}) {
        EXPECT_FALSE(console.requests()[0].hasHeader(header)) << header;
    }
}

TEST_F(DiscoveryNetworkTest, ProbeOfALockedSystemPageAsksTheApiWithoutKey)
{
    const QByteArray meta = "/proxy/protect/integration/v1/meta/info";
    struct Case {
        int systemStatus;
        int metaStatus;
        bool isConsole;
    };
    for (const Case c : {Case{403, 401, true}, Case{401, 401, true}, Case{403, 200, false}, Case{403, 404, false},
                         Case{404, 401, false}, Case{500, 401, false}}) {
        ConsoleTestServer console;
        ASSERT_TRUE(console.listen());
        console.route("GET", "/api/system", TestResponse::empty(c.systemStatus));
        console.route("GET", meta, TestResponse::json(R"({"applicationVersion":"5.0"})", c.metaStatus));
        const DiscoveredConsole candidate = at("127.0.0.1", {}, "nvr");
        EXPECT_EQ(runProbe(candidate, console.port()), c.isConsole ? std::optional(candidate) : std::nullopt)
            << c.systemStatus << "/" << c.metaStatus;
        for (const RecordedRequest& request : console.requests()) {
            EXPECT_FALSE(request.hasHeader("X-API-KEY"));
        }
    }
}

TEST_F(DiscoveryNetworkTest, ProbeRefusesRedirectsAndSilentAddresses)
{
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    console.route("GET", "/api/system", TestResponse::redirect("/elsewhere"));
    console.route("GET", "/elsewhere", TestResponse::json(R"({"hardware":{"shortname":"KONSOLEPRO"}})"));
    EXPECT_EQ(runProbe(at("127.0.0.1"), console.port()), std::nullopt);
    EXPECT_TRUE(console.requestsTo("/elsewhere").isEmpty());

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    EXPECT_EQ(runProbe(at("127.0.0.1"), closedPort), std::nullopt);
    EXPECT_EQ(runProbe(at("not a host name!"), console.port()), std::nullopt);
}

TEST_F(DiscoveryNetworkTest, ScanProbesEachCandidateOnceAndReturnsOnlyConsoles)
{
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    console.route("GET", "/api/system", TestResponse::json(R"({"name":"Home","hardware":{"shortname":"KONSOLEPRO"}})"));
    DiscoveryResponder responder({reply(record(1, QByteArray::fromHex("F492BF123456")) + record(11, "konsole"))});

    ConsoleDiscovery discovery(loopbackOptions(responder.port(), console.port()));
    std::optional<QList<DiscoveredConsole>> found;
    discovery.scan(0.5, [&](QList<DiscoveredConsole> consoles) { found = std::move(consoles); });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return found.has_value(); }));
    EXPECT_EQ(*found, (QList<DiscoveredConsole>{at("127.0.0.1", "f4:92:bf:12:34:56", "Home", "Home (KONSOLEPRO)")}));
    EXPECT_EQ(console.requestsTo("/api/system").size(), 1) << "the router that also answered is probed once";
}

TEST_F(DiscoveryNetworkTest, ScanWithoutAnswersProbesTheRouterAlone)
{
    ConsoleTestServer console;
    ASSERT_TRUE(console.listen());
    console.route("GET", "/api/system", TestResponse::empty(404));
    DiscoveryResponder silent({});

    ConsoleDiscovery discovery(loopbackOptions(silent.port(), console.port()));
    std::optional<QList<DiscoveredConsole>> found;
    discovery.scan(0.2, [&](QList<DiscoveredConsole> consoles) { found = std::move(consoles); });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return found.has_value(); }));
    EXPECT_TRUE(found->isEmpty());
    EXPECT_EQ(console.requestsTo("/api/system").size(), 1);
}

static int threadsOfThisProcess()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A discovery that goes while its broadcast still runs (the wizard closed,
// the application quit) stops the broadcast and joins its thread before it
// is gone, and never answers.
TEST_F(DiscoveryNetworkTest, ADiscoveryThatGoesMidScanJoinsItsBroadcastThread)
{
    DiscoveryResponder responder({});
    const int threadsBefore = threadsOfThisProcess();
    auto discovery = std::make_unique<ConsoleDiscovery>(loopbackOptions(responder.port(), 9));
    bool answered = false;
    discovery->scan(60, [&](QList<DiscoveredConsole>) { answered = true; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return responder.requests > 0; })) << "the broadcast started";
    EXPECT_GT(threadsOfThisProcess(), threadsBefore);

    discovery.reset();
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore) << "the broadcast thread outlived its discovery";
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}
