#include "Models/TriggerEvent.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Tunnel/Controller/TunnelController.h"

#include "ConsoleTestServer.h"
#include "DurududOzo/ProtectError.h"
#include "FakeClock.h"
#include "SessionTestKit.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeTimers.h"
#include "Support/LogCapture.h"
#include "TestEventLoop.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

inline void PrintTo(ConnectionStatus status, std::ostream* os)
{
    *os << connectionStatusName(status);
}

namespace {

const QByteArray api = "/proxy/protect/integration";
const QByteArray eventsPath = api + "/v1/subscribe/events";
constexpr double eventStart = 1'700'000'000.0;

QString frame(const char* json)
{
    return QString::fromUtf8(json);
}

// What a trigger event says, in one comparable line.
QString describe(const TriggerEvent& event)
{
    return QStringLiteral("%1 | %2 | %3")
        .arg(event.webhookId(), event.alarmName().value_or(QStringLiteral("<none>")),
             TriggerKinds::orderedRawValues(event.kinds()).join(','));
}

class ProtectEventServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(console.listen());
        ASSERT_TRUE(webhooks->listen());
        webhooks->route("POST", "/hook", TestResponse::empty(204));
        console.route("GET", api + "/v1/cameras", TestResponse::json("[]"));
        QObject::connect(&console, &ConsoleTestServer::webSocketConnected, &console, [this](QWebSocket* socket) {
            QObject::connect(socket, &QWebSocket::disconnected, socket,
                             [this, socket] { serverCloseCodes.push_back(socket->closeCode()); });
        });
        QObject::connect(service.get(), &ProtectEventService::triggered, service.get(),
                         [this](const TriggerEvent& event) { triggers.push_back(event); });
        QObject::connect(service.get(), &ProtectEventService::statusChanged, service.get(),
                         [this](ConnectionStatus status) { statuses.push_back(status); });
    }

    void TearDown() override { service->stop(); }

    void configure()
    {
        world.settings->setProtectHost(console.address());
        ASSERT_TRUE(world.settings->setProtectAPIKey(QStringLiteral("key")));
        world.settings->setProtectCertificateFingerprint(console.fingerprint());
    }

    // Console configured, stream started and confirmed.
    void connectStream()
    {
        console.acceptWebSockets(eventsPath);
        configure();
        session.reconnect();
        service->start();
        ASSERT_TRUE(waitFor([&] { return service->status() == ConnectionStatus::connected; }));
        ASSERT_TRUE(waitFor([&] { return openSockets() == 1; }));
    }

    // Sends frames and waits until `expected` trigger events have come
    // (however slow the machine), then a little longer for any extra one.
    void send(std::initializer_list<QString> frames, std::size_t expected)
    {
        for (const QString& text : frames) {
            console.sendText(text);
        }
        waitFor([&] { return triggers.size() >= expected; });
        TestEventLoop::spin(100);
    }

    // Server ends of the event sockets that are still open.
    int openSockets() const
    {
        int open = 0;
        for (QWebSocket* socket : console.webSockets()) {
            open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        }
        return open;
    }

    // Waits until `done` holds, running the timers that are due meanwhile
    // (an attempt waits for its timer even when it waits no time).
    bool waitFor(const std::function<bool()>& done)
    {
        return TestEventLoop::waitUntil([&] {
            timers.advance(0);
            return done();
        });
    }

    // Waits until `done` holds, letting every pending retry's back-off pass.
    bool retryUntil(const std::function<bool()>& done)
    {
        return TestEventLoop::waitUntil([&] {
            if (done()) {
                return true;
            }
            timers.advance(service->retryDelay().value_or(0));
            return done();
        });
    }

    // Filled by signals until the end, so made before the objects that send them.
    std::vector<TriggerEvent> triggers;
    std::vector<ConnectionStatus> statuses;
    std::vector<quint16> serverCloseCodes;

    ConsoleTestServer console;
    std::unique_ptr<ConsoleTestServer> webhooks = ConsoleTestServer::plainHttp();
    EventsWorld world;
    FakeConnectionRouter router;
    SystemWakeMonitor wake;
    TunnelController tunnel;
    FakeClock clock;
    FakeTimers timers{clock};
    LogCapture logs;
    ProtectSession session{ProtectSession::Environment{*world.settings, router, clock.function()}};
    CameraActionRunner actions{router};
    EventRuleService rules{EventRuleService::Environment{*world.settings, world.log, world.sound, actions, timers}};
    std::unique_ptr<ProtectEventService> service = std::make_unique<ProtectEventService>(
        ProtectEventService::Environment{*world.settings, session, rules, router, wake, tunnel, timers});
};

TEST_F(ProtectEventServiceTest, FramesOnTheConsoleBecomeOneTriggerEventPerNewlyMetEntry)
{
    WebhookMapping driveway = consoleEntry(
        QStringLiteral("abc"), QStringLiteral("Einfahrt"), {TriggerKind::person, TriggerKind::vehicle},
        {webhookRule(QStringLiteral("person"), QStringLiteral("http://%1/hook").arg(webhooks->address()))});
    WebhookMapping motion = consoleEntry(QStringLiteral("abc"), QString(), {TriggerKind::motion});
    WebhookMapping gate = consoleEntry(QStringLiteral("abc"), QStringLiteral("Tor"), {TriggerKind::person});
    gate.webhookTriggerEnabled = false;
    WebhookMapping yard = consoleEntry(QStringLiteral("def"), QStringLiteral("Hof"), {TriggerKind::person});
    world.settings->setMappings({driveway, motion, gate, yard});
    connectStream();

    send({frame(R"({"type":"add","item":{"id":"e1","type":"motion","start":1700000000000,"device":"abc"}})")}, 1);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(describe(triggers[0]), QStringLiteral("%1 | Bewegung | motion").arg(motion.webhookId));
    EXPECT_EQ(triggers[0].mappingId(), motion.entryId);
    EXPECT_EQ(triggers[0].timestamp(), Date::fromUnixSeconds(eventStart));
    EXPECT_EQ(triggers[0].thumbnail(), std::nullopt);

    triggers.clear();
    send({frame(R"({"type":"update","item":{"id":"e1","smartDetectTypes":["person"]}})"),
          frame(R"({"type":"update","item":{"id":"e1","smartDetectTypes":["person","vehicle"]}})"), frame("kein JSON"),
          frame(R"({"type":"update","item":{"id":"unknown","smartDetectTypes":["person"]}})")},
         2);
    ASSERT_EQ(triggers.size(), 2u) << "person fires driveway and gate once; vehicle fires no one again";
    EXPECT_EQ(describe(triggers[0]), QStringLiteral("einfahrt | Person · Einfahrt | person"));
    EXPECT_EQ(triggers[0].mappingId(), driveway.entryId);
    EXPECT_EQ(describe(triggers[1]), QStringLiteral("tor | Person · Tor | person"));

    triggers.clear();
    send({frame(R"({"type":"add","item":{"id":"e2","type":"smartDetectZone","start":1700000060000,"device":"abc",)"
                R"("smartDetectTypes":["vehicle","person"]}})")},
         2);
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(describe(triggers[0]), QStringLiteral("einfahrt | Person · Einfahrt | person,vehicle"))
        << "the label is the first kind in declaration order; the kinds are all new ones";
    EXPECT_EQ(describe(triggers[1]), QStringLiteral("tor | Person · Tor | person,vehicle"));

    ASSERT_TRUE(waitFor([&] { return webhooks->requestsTo("/hook").size() == 1; }))
        << "the rule ran for the person detection";
    TestEventLoop::spin(100);
    EXPECT_EQ(webhooks->requestsTo("/hook").size(), 1) << "and not again within 30 s";
}

TEST_F(ProtectEventServiceTest, ClientChangeClosesTheOldSocketAndOpensANewOneAtOnce)
{
    connectStream();
    statuses.clear();

    session.reconnect();
    const bool settled = waitFor([&] {
        return !serverCloseCodes.empty() && openSockets() == 1 && service->status() == ConnectionStatus::connected;
    });
    ASSERT_TRUE(settled) << "close codes " << serverCloseCodes.size() << ", sockets " << openSockets() << ", status "
                         << connectionStatusName(service->status());
    EXPECT_EQ(serverCloseCodes, std::vector<quint16>({1001}));
    EXPECT_EQ(statuses, (std::vector{ConnectionStatus::connecting, ConnectionStatus::connected}));
    EXPECT_EQ(router.connectionFailures, 0);
    EXPECT_TRUE(logs.linesStartingWith(QStringLiteral("Protect events websocket closed")).isEmpty());
}

TEST_F(ProtectEventServiceTest, FailuresBackOffAndAConfirmedConnectionStartsTheSeriesAgain)
{
    configure();
    session.reconnect();
    service->start();

    std::vector<double> delays;
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_TRUE(waitFor([&] { return router.connectionFailures == failure; }));
        ASSERT_TRUE(service->retryDelay());
        delays.push_back(*service->retryDelay());
        // No attempt before the back-off has passed.
        timers.advance(delays.back() - 0.1);
        TestEventLoop::spin(50);
        EXPECT_EQ(router.connectionFailures, failure);
        EXPECT_EQ(service->retryDelay(), delays.back());
        if (failure < 3) {
            timers.advance(0.1);
        }
    }
    EXPECT_EQ(delays, (std::vector{2.0, 4.0, 8.0})) << "2, 4, 8 …";
    EXPECT_EQ(service->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(logs.linesStartingWith(QStringLiteral("Protect events websocket closed: ")).isEmpty());

    console.acceptWebSockets(eventsPath);
    ASSERT_TRUE(retryUntil([&] { return service->status() == ConnectionStatus::connected; }));
    const int failures = router.connectionFailures;
    console.webSockets().value(0)->close();
    ASSERT_TRUE(waitFor([&] { return router.connectionFailures == failures + 1; }));
    EXPECT_EQ(service->retryDelay(), 2.0);
    ASSERT_TRUE(retryUntil([&] { return service->status() == ConnectionStatus::connected; }));
}

// A connection that never opened logs why it did not, not a close code.
TEST_F(ProtectEventServiceTest, FailedOpeningsLogTheirRealCause)
{
    const auto closedLines = [&] {
        return logs.linesStartingWith(QStringLiteral("Protect events websocket closed: "));
    };

    // Refused: nobody listens on the console's port any more.
    QTcpServer spare;
    ASSERT_TRUE(spare.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = spare.serverPort();
    spare.close();
    world.settings->setProtectHost(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    ASSERT_TRUE(world.settings->setProtectAPIKey(QStringLiteral("key")));
    world.settings->setProtectCertificateFingerprint(console.fingerprint());
    session.reconnect();
    service->start();
    ASSERT_TRUE(waitFor([&] { return router.connectionFailures >= 1; }));
    service->stop();
    ASSERT_FALSE(closedLines().isEmpty());
    EXPECT_EQ(closedLines().first(), QStringLiteral("Protect events websocket closed: Verbindung abgelehnt"));
    for (const QString& line : closedLines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("Code 1000"))) << line.toStdString();
    }

    // The certificate is not the pinned one.
    logs.clear();
    const int failures = router.connectionFailures;
    console.acceptWebSockets(eventsPath);
    configure();
    console.setCertificate(TestCertificate::generate());
    session.reconnect();
    service->start();
    ASSERT_TRUE(waitFor([&] { return router.connectionFailures > failures; }));
    ASSERT_FALSE(closedLines().isEmpty());
    EXPECT_EQ(closedLines().first(), QStringLiteral("Protect events websocket closed: ") +
                                         ProtectError::certificateChanged().errorDescription());
    EXPECT_EQ(openSockets(), 0);
}

TEST_F(ProtectEventServiceTest, ConsoleThatNeverAnswersThePingIsLeft)
{
    console.route("GET", eventsPath, TestResponse::never());
    configure();
    session.reconnect();
    service->start();
    ASSERT_TRUE(waitFor([&] { return console.requestsTo(eventsPath).size() == 1; }));

    // The first ping's time-out also covers opening the connection.
    timers.advance(std::chrono::duration<double>(ProtectEventService::pongTimeout).count() - 0.1);
    TestEventLoop::spin(50);
    EXPECT_EQ(router.connectionFailures, 0);
    timers.advance(0.1);
    ASSERT_TRUE(waitFor([&] { return router.connectionFailures == 1; }));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Protect events websocket closed: Keine Antwort auf Ping")))
        << logs.lines().join('\n').toStdString();
    EXPECT_EQ(service->status(), ConnectionStatus::disconnected);
}

TEST_F(ProtectEventServiceTest, WithoutAClientItWaitsSilentlyUntilTheSessionHasOne)
{
    console.acceptWebSockets(eventsPath);
    service->start();
    for (int attempt = 0; attempt < 3; ++attempt) {
        timers.advance(std::chrono::duration<double>(ProtectEventService::noClientRetry).count());
    }
    TestEventLoop::spin(100);
    EXPECT_EQ(service->status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(console.requests().isEmpty());
    EXPECT_EQ(router.connectionFailures, 0);
    EXPECT_TRUE(logs.linesStartingWith(QStringLiteral("Protect events")).isEmpty());

    configure();
    session.reconnect();
    ASSERT_TRUE(waitFor([&] { return service->status() == ConnectionStatus::connected; }));
}

TEST_F(ProtectEventServiceTest, WakeAndTunnelResetRestartTheStream)
{
    connectStream();

    emit wake.didWake();
    ASSERT_TRUE(waitFor([&] {
        return serverCloseCodes.size() == 1 && openSockets() == 1 && service->status() == ConnectionStatus::connected;
    }));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("System wake – reconnecting Protect events")));

    emit tunnel.connectionsReset();
    ASSERT_TRUE(waitFor([&] {
        return serverCloseCodes.size() == 2 && openSockets() == 1 && service->status() == ConnectionStatus::connected;
    }));
    EXPECT_EQ(serverCloseCodes, std::vector<quint16>({1001, 1001}));
}

TEST_F(ProtectEventServiceTest, StopClosesTheSocketAndNothingRestartsIt)
{
    connectStream();
    service->stop();
    EXPECT_EQ(service->status(), ConnectionStatus::disconnected);
    ASSERT_TRUE(waitFor([&] { return serverCloseCodes.size() == 1; }));
    EXPECT_EQ(serverCloseCodes[0], 1001);

    session.reconnect();
    emit wake.didWake();
    TestEventLoop::spin(200);
    EXPECT_EQ(openSockets(), 0);
    EXPECT_EQ(console.requestsTo(eventsPath).size(), 1);
    EXPECT_EQ(service->status(), ConnectionStatus::disconnected);
}

TEST_F(ProtectEventServiceTest, KeepAlivePingsHoldTheConnection)
{
    connectStream();
    const double interval = std::chrono::duration<double>(ProtectEventService::pingInterval).count();
    for (int ping = 0; ping < 3; ++ping) {
        // Only the keep-alive waits; each ping adds the wait for its pong
        // until the console answers.
        ASSERT_TRUE(waitFor([&] { return timers.pendingCount() == 1; }));
        timers.advance(interval);
        EXPECT_EQ(timers.pendingCount(), 2);
    }
    ASSERT_TRUE(waitFor([&] { return timers.pendingCount() == 1; })) << "the console answered every ping";
    TestEventLoop::spin(100);
    EXPECT_EQ(service->status(), ConnectionStatus::connected);
    EXPECT_EQ(router.connectionFailures, 0);
    EXPECT_TRUE(serverCloseCodes.empty());
}

} // namespace
