/*
 * Runs a real WebSocketClient against a TLS test relay and checks the status changes, triggers,
 * close codes and log lines that result. The traffic is real and needs the event loop, while the
 * reconnect delay and the liveness clock move only when a test moves them. A typical test builds
 * the client, starts it, waits until the socket has settled, and then sends messages or moves
 * time. An open socket alone leaves the status at connecting; the relay's first ping makes it
 * connected.
 */
#include "Models/TriggerEvent.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Relay/WebSocketClient.h"

#include "Support/FakeTimers.h"
#include "Support/LogCapture.h"
#include "Support/RelayTestServer.h"
#include "TestCertificateAuthority.h"
#include "TestEventLoop.h"

#include <QSslConfiguration>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

// GoogleTest finds this through argument-dependent lookup, so it has to stand beside
// ConnectionStatus and not in the anonymous namespace below. Failed comparisons then print status
// names.
inline void PrintTo(ConnectionStatus status, std::ostream* os)
{
    *os << connectionStatusName(status);
}

namespace {

// The fake timers are advanced in seconds as a double. Taking the value from the client keeps the
// tests right when its interval changes.
const double reconnectSeconds = std::chrono::duration<double>(WebSocketClient::reconnectInterval).count();

const QString installationId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString buildIdentifier = QStringLiteral("1f2892e3-7fda-4b29-91ef-b4e5312d5bc9");
const QString secretToken = QStringLiteral("k3o1npb0ua2pxt2u1aekr7l4ctf8wr6t7i");
// Milliseconds since 1970. The trailing 123 would be lost by anything that rounds to seconds, and
// the expected pong text would show it.
constexpr qint64 wallClock = 1'700'000'000'123;

// Generated on first use and then kept, so the server's certificate and the client's trust list
// come from the same authority.
const TestCertificateAuthority& authority()
{
    static const TestCertificateAuthority ca = TestCertificateAuthority::generate();
    return ca;
}

using Statuses = std::vector<ConnectionStatus>;
constexpr auto disconnected = ConnectionStatus::disconnected;
constexpr auto connecting = ConnectionStatus::connecting;
constexpr auto connected = ConnectionStatus::connected;
constexpr auto outdated = ConnectionStatus::outdated;

class RelayClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // Taken after listen() has succeeded. A test may replace it later, because the environment
        // reads the member through a function.
        serverURL = server.serverURL();
    }

    void TearDown() override
    {
        // The client goes first, so that whatever it logs while closing is searched as well. The
        // bare token must not appear in a line, whichever test has run.
        client.reset();
        for (const QString& line : logs.lines()) {
            EXPECT_FALSE(line.contains(secretToken)) << "the token was logged: " << line.toStdString();
        }
    }

    // Timers short enough for a test; the liveness clock and the reconnect's
    // timers move only when the test moves them.
    WebSocketClient::Environment environment()
    {
        WebSocketClient::Environment env;
        env.installationId = [] { return installationId; };
        env.serverURL = [this] { return serverURL; };
        env.token = [this] { return token; };
        env.version = buildIdentifier;
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // This replaces the default list of authorities, so the client trusts the test authority
        // and no other.
        ssl.setCaCertificates({authority().certificate()});
        env.ssl = ssl;
        // This one runs in real time: a test that moves the clock and then spins for 100 ms gives
        // the client several checks against the new value.
        env.timing.livenessCheck = 10ms;
        env.timing.request = 10s;
        env.clockMs = [this] { return clock; };
        env.wallClockMs = [] { return wallClock; };
        return env;
    }

    void makeClient(WebSocketClient::Environment env)
    {
        client = std::make_unique<WebSocketClient>(std::move(env), wake, timers);
        // Connected before start(), so the first connecting is recorded too. The initial
        // disconnected is not a change and therefore never heads the list.
        QObject::connect(client.get(), &WebSocketClient::statusChanged,
                         [this](ConnectionStatus status) { statuses.push_back(status); });
        QObject::connect(client.get(), &WebSocketClient::triggered, client.get(),
                         [this](const TriggerEvent& event) { triggers.push_back(event); });
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 10000)
    {
        return TestEventLoop::waitUntil(condition, ms);
    }

    // Starts the client and waits until the relay holds its socket and the
    // client has seen the socket open (a trigger sent after the upgrade
    // arrives only after that).
    void startAndSettle()
    {
        client->start();
        // Waits for the first connection the server counts. Later ones have to be awaited by the
        // test itself and then passed to settle() by their index.
        ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }));
        ASSERT_NO_FATAL_FAILURE(settle(0));
    }

    void settle(int connection)
    {
        // The sync trigger carries no uid, so it counts as meant for this client. It is taken out
        // again afterwards, which leaves the list with only what the test sent, and it does not
        // confirm the connection as a ping would.
        const size_t before = triggers.size();
        server.sendText(connection, QStringLiteral(R"({"type":"trigger","webhookId":"sync"})"));
        ASSERT_TRUE(waitFor([&] { return triggers.size() == before + 1; }));
        triggers.pop_back();
    }

    void pingAndWaitForPong(int connection)
    {
        // Messages arrive in order, so once the pong is back, everything sent on this connection
        // before the ping has been handled too. Tests use this as a barrier before they look at
        // the triggers.
        const qsizetype before = server.connection(connection).received.size();
        server.ping(connection);
        ASSERT_TRUE(waitFor([&] { return server.connection(connection).received.size() == before + 1; }));
    }

    LogCapture logs;
    RelayTestServer server{authority().issue()};
    QString serverURL;
    std::optional<QString> token = secretToken;
    SystemWakeMonitor wake;
    FakeTimers timers;
    // Only differences to this value matter, so the start is arbitrary; the tests add to it to let
    // time pass.
    qint64 clock = 5'000'000;
    Statuses statuses;
    std::vector<TriggerEvent> triggers;
    // Declared last and so destroyed first: the client works with wake and timers, and its
    // callbacks reach into this fixture.
    std::unique_ptr<WebSocketClient> client;
};

TEST_F(RelayClientTest, OpensWithTheBearerTokenAndIsConfirmedByTheFirstPing)
{
    // The blanks and the newline have to be trimmed off, since the header checked below holds the
    // bare token.
    token = QStringLiteral("  ") + secretToken + QStringLiteral("\n");
    makeClient(environment());
    EXPECT_EQ(client->status(), disconnected);
    ASSERT_NO_FATAL_FAILURE(startAndSettle());

    const auto& request = server.connection(0).request;
    EXPECT_EQ(request.url().path(), QStringLiteral("/ws"));
    const QUrlQuery query(request.url());
    EXPECT_EQ(query.queryItems(), (QList<QPair<QString, QString>>{{"uid", installationId}, {"v", buildIdentifier}}));
    EXPECT_EQ(server.connection(0).header("Authorization"), "Bearer " + secretToken.toUtf8());

    // Open, but not confirmed until the relay pings.
    EXPECT_EQ(statuses, (Statuses{connecting}));
    EXPECT_EQ(client->status(), connecting);

    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));
    EXPECT_EQ(client->status(), connected);
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));
    EXPECT_EQ(statuses, (Statuses{connecting, connected})) << "a second ping publishes nothing";
    // Each ping gets its own answer, and both carry the same time because the wall clock stands
    // still.
    EXPECT_EQ(server.connection(0).received, QStringList(2, QStringLiteral(R"({"type":"pong","ts":1700000000123})")));
}

TEST_F(RelayClientTest, TurnsTriggersOfThisInstallationIntoEvents)
{
    makeClient(environment());
    ASSERT_NO_FATAL_FAILURE(startAndSettle());

    const QString png = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    server.sendText(0, R"({"type":"trigger","webhookId":"door","alarmName":"Klingel","ts":1000000})");
    server.sendText(0, R"({"type":"trigger","uid":")" + installationId + R"(","webhookId":"own"})");
    // Another installation's uid drops the trigger. The 42 in the next message is not a string, so
    // it reads as no uid at all and that trigger passes.
    server.sendText(0, R"({"type":"trigger","uid":"ffffffffffffffffffffffffffffffff","webhookId":"foreign"})");
    server.sendText(0, R"({"type":"trigger","uid":42,"webhookId":"odd-uid"})");
    // Times are in milliseconds and keep their fraction: 1500.5 becomes 1.5005 seconds.
    server.sendText(0, R"({"type":"trigger","webhookId":"fraction","ts":1500.5})");
    server.sendText(0, R"({"type":"trigger","thumbnail":")" + png + R"("})");
    // An unacceptable thumbnail costs only the picture; the event still arrives.
    server.sendText(0, R"({"type":"trigger","webhookId":"svg","thumbnail":"data:image/svg+xml;base64,PHN2Zz4="})");
    server.sendText(0, R"({"type":"nonsense","webhookId":"x"})");
    server.sendText(0, QStringLiteral("not json"));
    // Binary frames are read like text frames.
    server.sendBinary(0, R"({"type":"trigger","webhookId":"binary"})");
    // The byte 0xff cannot occur in UTF-8, and a message that holds it is dropped whole.
    server.sendBinary(0, QByteArray("{\"type\":\"trigger\",\"webhookId\":\"bad\xff\"}"));
    // The pong proves that all eleven messages have been handled, so a dropped one cannot simply
    // be late.
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));

    const Date now = Date::fromUnixSeconds(wallClock / 1000.0);
    // Seven of the eleven remain: the foreign uid, the unknown type, the text that is not JSON and
    // the broken UTF-8 are gone. Triggers without a time get the moment of receipt.
    const std::vector<TriggerEvent> expected = {
        TriggerEvent("door", std::nullopt, QStringLiteral("Klingel"), Date::fromUnixSeconds(1000.0)),
        TriggerEvent("own", std::nullopt, std::nullopt, now),
        TriggerEvent("odd-uid", std::nullopt, std::nullopt, now),
        TriggerEvent("fraction", std::nullopt, std::nullopt, Date::fromUnixSeconds(1.5005)),
        TriggerEvent("", png, std::nullopt, now),
        TriggerEvent("svg", std::nullopt, std::nullopt, now),
        TriggerEvent("binary", std::nullopt, std::nullopt, now),
    };
    ASSERT_EQ(triggers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(triggers[i].webhookId(), expected[i].webhookId()) << i;
        EXPECT_EQ(triggers[i].thumbnail(), expected[i].thumbnail()) << i;
        EXPECT_EQ(triggers[i].alarmName(), expected[i].alarmName()) << i;
        EXPECT_DOUBLE_EQ(triggers[i].timestamp().unixSeconds(), expected[i].timestamp().unixSeconds()) << i;
        // The relay names neither a mapping nor kinds, so the client leaves both empty.
        EXPECT_FALSE(triggers[i].mappingId()) << i;
        EXPECT_TRUE(triggers[i].kinds().empty()) << i;
    }
    EXPECT_EQ(Date::fromUnixSeconds(1000.0).toIsoString(), QStringLiteral("1970-01-01T00:16:40.000Z"));
    EXPECT_EQ(statuses, (Statuses{connecting, connected})) << "triggers leave the status alone";
}

TEST_F(RelayClientTest, TimesOutOfRangeCountAsNoneAndOversizedMessagesEndTheConnection)
{
    makeClient(environment());
    ASSERT_NO_FATAL_FAILURE(startAndSettle());

    const Date now = Date::fromUnixSeconds(wallClock / 1000.0);
    // A 64-bit integer ends near 9.2e18, so none of these three times fits one. They count as
    // absent and the event takes the wall clock's time, while the fourth message shows that an
    // ordinary time is kept.
    server.sendText(0, R"({"type":"trigger","webhookId":"huge","ts":1e300})");
    server.sendText(0, R"({"type":"trigger","webhookId":"low","ts":-1e300})");
    server.sendText(0, R"({"type":"trigger","webhookId":"far","ts":1e20})");
    server.sendText(0, R"({"type":"trigger","webhookId":"fine","ts":1700000000000})");
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));
    ASSERT_EQ(triggers.size(), 4U);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(triggers[i].timestamp().unixSeconds(), now.unixSeconds()) << i;
        EXPECT_FALSE(triggers[i].timestamp().toIsoString().isEmpty());
    }
    EXPECT_DOUBLE_EQ(triggers[3].timestamp().unixSeconds(), 1700000000.0);
    triggers.clear();

    // A message above the limit ends the connection instead of growing.
    const QString padding(static_cast<qsizetype>(WebSocketClient::maxMessageSize), QLatin1Char('a'));
    server.sendText(0, R"({"type":"trigger","webhookId":"big","alarmName":")" + padding + R"("})");
    ASSERT_TRUE(waitFor([&] { return client->status() == disconnected; }));
    EXPECT_TRUE(triggers.empty());
    // Unlike a version mismatch, this ending is not final: the usual interval leads to a new
    // attempt.
    timers.advance(reconnectSeconds);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; })) << "and the client comes back";
}

TEST_F(RelayClientTest, VersionMismatchEndsTheRelayForTheRestOfTheProcess)
{
    makeClient(environment());
    ASSERT_NO_FATAL_FAILURE(startAndSettle());
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));

    server.sendText(0, QStringLiteral(R"({"type":"version_mismatch"})"));
    ASSERT_TRUE(waitFor([&] { return server.connection(0).closed; }));
    // 1000 is the normal closure; the other endings the client chooses in these tests use 1001,
    // going away.
    EXPECT_EQ(server.connection(0).closeCode, 1000);
    EXPECT_EQ(client->status(), outdated);
    EXPECT_TRUE(client->versionMismatch());
    EXPECT_FALSE(client->isRunning());

    // A start, a wake and the reconnect timer each lead to a connection in other tests, and here
    // none of them may. The 200 ms of real time would let a wrong attempt reach the server.
    client->start();
    emit wake.didWake();
    timers.advance(2 * reconnectSeconds);
    TestEventLoop::spin(200);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(client->status(), outdated);

    // Stopping resets the visible status but not the mismatch. The start after it opens nothing
    // and does not even publish connecting, as the list at the end shows.
    client->stop();
    EXPECT_EQ(client->status(), disconnected);
    client->start();
    timers.advance(reconnectSeconds);
    TestEventLoop::spin(200);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(statuses, (Statuses{connecting, connected, outdated, disconnected}));
}

TEST_F(RelayClientTest, LeavesARelayThatNeverConfirmsTheConnection)
{
    makeClient(environment());
    ASSERT_NO_FATAL_FAILURE(startAndSettle());

    // Exactly at the limit, which still counts as alive; the single millisecond added further down
    // tips it over.
    clock += 15'000;
    TestEventLoop::spin(100);
    EXPECT_FALSE(server.connection(0).closed) << "15 s without a ping are still allowed";

    clock += 1;
    ASSERT_TRUE(waitFor([&] { return server.connection(0).closed; }));
    EXPECT_EQ(server.connection(0).closeCode, 1001);
    EXPECT_EQ(client->status(), disconnected);
    EXPECT_EQ(
        logs.linesStartingWith(QStringLiteral("WebSocket handshake not confirmed by server – reconnecting")).size(), 1);

    // The liveness check only closes the socket. The new attempt waits for the same interval as
    // after a drop by the relay.
    timers.advance(reconnectSeconds);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }));
    EXPECT_EQ(statuses, (Statuses{connecting, disconnected, connecting}));
}

TEST_F(RelayClientTest, LeavesARelayThatStopsPinging)
{
    makeClient(environment());
    ASSERT_NO_FATAL_FAILURE(startAndSettle());
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));

    clock += 100'000;
    TestEventLoop::spin(100);
    EXPECT_FALSE(server.connection(0).closed);
    // This ping is noted at the moved clock, so the limit runs from here. After the next step 200
    // s have passed since the first ping, yet only 100 s since this one.
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));
    clock += 100'000;
    TestEventLoop::spin(100);
    EXPECT_FALSE(server.connection(0).closed) << "each ping restarts the 100 s";

    clock += 1;
    ASSERT_TRUE(waitFor([&] { return server.connection(0).closed; }));
    EXPECT_EQ(server.connection(0).closeCode, 1001);
    EXPECT_EQ(logs.linesStartingWith(QStringLiteral("WebSocket server ping timeout – reconnecting")).size(), 1);
    ASSERT_TRUE(waitFor([&] { return client->status() == disconnected; }));
    timers.advance(reconnectSeconds);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }));
    EXPECT_EQ(statuses, (Statuses{connecting, connected, disconnected, connecting}));
}

TEST_F(RelayClientTest, ReconnectsAfterAFixedIntervalWhenTheRelayDrops)
{
    makeClient(environment());
    ASSERT_NO_FATAL_FAILURE(startAndSettle());
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));

    server.close(0);
    ASSERT_TRUE(waitFor([&] { return client->status() == disconnected; }));
    // Stops 0.1 s short of the deadline, so that the remaining 0.1 s alone has to set off the
    // attempt.
    timers.advance(reconnectSeconds - 0.1);
    TestEventLoop::spin(200);
    EXPECT_EQ(server.connectionCount(), 1) << "no reconnect before the interval";
    timers.advance(0.1);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }));
    // A new socket starts unconfirmed, whatever the old one had reached, and needs a ping of its
    // own before the status is connected again.
    ASSERT_NO_FATAL_FAILURE(settle(1));
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(1));
    EXPECT_EQ(statuses, (Statuses{connecting, connected, disconnected, connecting, connected}));
}

TEST_F(RelayClientTest, WakeReconnectsAtOnceAndTheOldSocketStaysQuiet)
{
    makeClient(environment()); // the reconnect's timer never moves here
    ASSERT_NO_FATAL_FAILURE(startAndSettle());
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(0));

    emit wake.didWake();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return server.connection(0).closed; }));
    EXPECT_EQ(server.connection(0).closeCode, 1001);
    EXPECT_EQ(logs.linesStartingWith(QStringLiteral("System wake – reconnecting WebSocket")).size(), 1);

    // The torn-down socket's late close neither drops the new one nor
    // schedules another attempt.
    TestEventLoop::spin(300);
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_FALSE(server.connection(1).closed);
    EXPECT_EQ(client->status(), connecting);
    ASSERT_NO_FATAL_FAILURE(settle(1));
    ASSERT_NO_FATAL_FAILURE(pingAndWaitForPong(1));
    // A wake leads from connected straight to connecting; no disconnected is published in between.
    EXPECT_EQ(statuses, (Statuses{connecting, connected, connecting, connected}));

    // Not running: a wake does nothing.
    client->stop();
    emit wake.didWake();
    TestEventLoop::spin(200);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(RelayClientTest, ANewInstallationIdReconnectsAtOnceUnderThatId)
{
    QString currentId = installationId;
    auto env = environment();
    env.installationId = [&currentId] { return currentId; }; // the reconnect's timer never moves here
    makeClient(std::move(env));
    // No ping is sent in this test, so the reconnect is asked for while the connection is still
    // unconfirmed.
    ASSERT_NO_FATAL_FAILURE(startAndSettle());

    currentId = QStringLiteral("fedcba9876543210fedcba9876543210");
    // The id is asked for again when the new address is built, which is why the second request
    // carries the changed uid.
    client->reconnectNow();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return server.connection(0).closed; }));
    EXPECT_EQ(server.connection(0).closeCode, 1001);
    EXPECT_EQ(QUrlQuery(server.connection(1).request.url()).queryItemValue(QStringLiteral("uid")), currentId);

    // Stopped: nothing to reconnect.
    client->stop();
    client->reconnectNow();
    TestEventLoop::spin(200);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(RelayClientTest, StopClosesWithGoingAwayAndALateOpenChangesNothing)
{
    makeClient(environment());
    client->start();
    client->stop(); // before the socket could open
    // Real time for an attempt already under way to finish. If it still opens, it must neither
    // change the status nor leave a socket behind.
    TestEventLoop::spin(400);
    EXPECT_EQ(statuses, (Statuses{connecting, disconnected}));
    EXPECT_EQ(server.openConnections(), 0);

    // The same client can be started again after a stop, in contrast to one that has seen a
    // version mismatch.
    ASSERT_NO_FATAL_FAILURE(startAndSettle());
    const int index = server.connectionCount() - 1;
    client->stop();
    ASSERT_TRUE(waitFor([&] { return server.connection(index).closed; }));
    EXPECT_EQ(server.connection(index).closeCode, 1001);
    EXPECT_EQ(client->status(), disconnected);
    timers.advance(reconnectSeconds);
    TestEventLoop::spin(200);
    EXPECT_EQ(server.connectionCount(), index + 1) << "stopped clients do not reconnect";
}

TEST_F(RelayClientTest, ChecksTheRelaysCertificateAgainstTheTrustStore)
{
    // The system's trust store does not know the test authority.
    auto env = environment();
    // Without a configuration of its own the client falls back to the system's trust store.
    env.ssl.reset();
    makeClient(std::move(env));
    client->start();
    // Each refused attempt publishes two changes, connecting and disconnected, so two attempts
    // make four.
    ASSERT_TRUE(waitFor([&] { return statuses.size() >= 2; }));
    timers.advance(reconnectSeconds);
    ASSERT_TRUE(waitFor([&] { return statuses.size() >= 4; }));
    EXPECT_EQ(statuses, (Statuses{connecting, disconnected, connecting, disconnected}))
        << "refused, then tried again after the interval";
    // TLS fails before the WebSocket request is sent, so the server counts no connection and the
    // header with the token never leaves the client.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(RelayClientTest, StaysDisconnectedWithoutAddressOrTokenAndSaysSoOnce)
{
    struct Case {
        QString serverURL;
        std::optional<QString> token;
        QString logLine;
    };
    // Each case lacks a usable address, a usable token or both, and the log line has to name what
    // is missing. A token of blanks counts as none once trimmed, whereas one with control
    // characters inside gets a text of its own.
    const Case cases[] = {
        {QString(), secretToken, "Relay not configured (no usable relay address) – staying disconnected"},
        {QStringLiteral("ws://127.0.0.1:1/ws"), secretToken,
         "Relay not configured (no usable relay address) – staying disconnected"},
        {server.serverURL(), std::nullopt, "Relay not configured (no access token) – staying disconnected"},
        {server.serverURL(), QStringLiteral(" \n"), "Relay not configured (no access token) – staying disconnected"},
        {QString(), std::nullopt,
         "Relay not configured (no usable relay address and no access token) – staying disconnected"},
        // A token that would add a header of its own is never sent.
        {server.serverURL(), QStringLiteral("tok\r\nX-Injected: yes"),
         "Relay not configured (no usable access token: it holds control characters) – staying disconnected"},
        {server.serverURL(), QStringLiteral("tok\x7f"),
         "Relay not configured (no usable access token: it holds control characters) – staying disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine.toStdString());
        // Lines and statuses are cleared for each case, because the message is expected once for
        // each client.
        logs.clear();
        statuses.clear();
        serverURL = c.serverURL;
        token = c.token;
        makeClient(environment());
        client->start();
        timers.advance(reconnectSeconds); // two more attempts
        timers.advance(reconnectSeconds);
        TestEventLoop::spin(100);
        EXPECT_EQ(client->status(), disconnected);
        // Without an address or a token no attempt begins, so connecting is never published and
        // the status stays as it was at the start.
        EXPECT_TRUE(statuses.empty());
        // The whole list is compared, so a repeat of the line on one of the later attempts would
        // fail here.
        EXPECT_EQ(logs.linesStartingWith(QStringLiteral("Relay not configured")), QStringList{c.logLine});
        EXPECT_EQ(server.connectionCount(), 0);
        client.reset();
    }

    // Once the token is in the keychain, the next attempt connects.
    serverURL = server.serverURL();
    token.reset();
    makeClient(environment());
    client->start();
    TestEventLoop::spin(100);
    // The client is not restarted or told about this. It asks for the token again on the next
    // attempt, so advancing the timer is enough.
    token = secretToken;
    timers.advance(reconnectSeconds);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }));
}

} // namespace
