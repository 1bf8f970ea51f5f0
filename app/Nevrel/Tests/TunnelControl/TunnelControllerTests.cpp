/*
 * Drives the tunnel controller through whole lives of a tunnel against a fake library and fake
 * timers, while the queue between them stays real. Library calls therefore run on a worker thread
 * and their answers need the event loop, whereas polls and time limits move only when a test
 * advances the fake clock. Tests usually store a configuration, set the library's replies, start,
 * advance and then compare state, log lines and the list of library calls. Checks placed before
 * the loop runs again see the controller with its answers still outstanding.
 */
#include "Support/FakeSecretBackend.h"
#include "Support/FakeTunnelLibrary.h"
#include "Support/LogCapture.h"
#include "Support/TestKeychain.h"

#include "Platform/MemoryUserDefaults.h"
#include "Platform/QtTimers.h"
#include "SavedTunnel.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Support/FakeSecretStore.h"
#include "Support/FakeTimers.h"

#include "TestEventLoop.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

using State = TunnelRunState;

// The smallest status the tests need: one peer with a handshake time and a received byte count.
// Each arg() fills the lowest marker left, so the handshake goes in first.
QByteArray statusWith(qint64 handshakeUnix, qint64 rxBytes)
{
    return QStringLiteral(
               R"({"up":true,"peers":[{"endpoint":"203.0.113.1:51820","lastHandshakeUnix":%1,"rxBytes":%2}]})")
        .arg(handshakeUnix)
        .arg(rxBytes)
        .toUtf8();
}

// A base class and not a member, because bases are constructed before members: the application and
// an empty test keychain must exist before the fixture's queue, store and controller are built.
struct WithApplication {
    WithApplication()
    {
        TestEventLoop::ensureApplication();
        TestKeychain::restart(std::make_shared<FakeSecretBackend>());
    }
};

class TunnelControllerTest
    : public ::testing::Test
    , protected WithApplication {
protected:
    TunnelControllerTest()
    {
        // A fixed kind of network, so tests can predict what is written into the last connection.
        controller.setNetworkKind([] { return NetworkKind::cellular; });
        QObject::connect(&controller, &TunnelController::connectionsReset, [this] { ++resets; });
    }

    // The default endpoint is a plain address. Tests of the name lookup pass a host name instead.
    void storeConfiguration(const QString& endpoint = "203.0.113.1:51820")
    {
        ASSERT_TRUE(saveTunnel(store, "[Interface]\n", "home.conf",
                               TunnelConfigSummary{endpoint, {}, {"192.168.1.0/24"}, {}, {}}));
    }
    // Lets every queued library call run and its answer arrive.
    void settle()
    {
        // The queue works in order, so the answer to an empty job means everything queued earlier
        // is through. An answer may itself queue another call, which that round doesn't cover;
        // three rounds let such short chains finish.
        for (int round = 0; round < 3; ++round) {
            bool done = false;
            bridge.run<int>([] { return 0; }, &context, [&done](int) { done = true; });
            ASSERT_TRUE(TestEventLoop::waitUntil([&done] { return done; }));
        }
    }
    void advance(double seconds)
    {
        // Settling as the clock moves lets a poll's answer arrive during the advance, so a long
        // advance acts like a series of real polls and not like one jump.
        timers.advance(seconds, [this] { settle(); });
    }
    bool startAndWait()
    {
        std::optional<bool> result;
        controller.start(&context, [&result](bool ok) { result = ok; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&result] { return result.has_value(); }));
        // The start's own answer comes before that of the first status poll; settling brings in
        // the poll too, so callers see its effect on the state.
        settle();
        return result.value_or(false);
    }
    qsizetype count(const QString& call) const { return library.calls().count(call); }

    // The order matters, as members are destroyed in reverse: the controller goes before
    // everything it refers to, and the queue can finish its remaining jobs while the library still
    // exists.
    FakeTunnelLibrary library;
    TunnelBridgeQueue bridge;
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    MemoryUserDefaults defaults;
    FakeTimers timers;
    TunnelStore store{defaults, secrets, timers};
    TunnelController controller{library, bridge, store, timers};
    QObject context;
    int resets = 0;
};

TEST_F(TunnelControllerTest, TwoStartsShareOneLibraryStartAndTheFirstPollConfirmsIt)
{
    storeConfiguration();
    library.statusReply = statusWith(1'750'000'000, 10);
    LogCapture log;
    QList<bool> results;
    controller.start(&context, [&results](bool ok) { results.append(ok); });
    controller.start(&context, [&results](bool ok) { results.append(ok); });
    // Checked before the event loop runs, so neither answer can have arrived: the state changes
    // within start() itself.
    EXPECT_EQ(controller.state(), State::starting());
    ASSERT_TRUE(TestEventLoop::waitUntil([&results] { return results.size() == 2; }));
    settle();
    EXPECT_EQ(results, (QList<bool>{true, true}));
    // The second caller joined the start in progress; both got true from one library call.
    EXPECT_EQ(count("start <config>"), 1);
    EXPECT_TRUE(controller.isStarted());
    EXPECT_EQ(controller.state(), State::up());
    EXPECT_EQ(controller.lastHandshake(), Date::fromUnixSeconds(1'750'000'000));
    // The first poll that reports a handshake also saves it, with the kind of network set in the
    // fixture.
    EXPECT_EQ(store.record().lastConnection,
              (TunnelLastConnection{Date::fromUnixSeconds(1'750'000'000), NetworkKind::cellular}));
    EXPECT_EQ(log.linesStartingWith("Tunnel"), QStringList{"Tunnel: gestartet"});

    // Already running: true at once, no second library start.
    EXPECT_TRUE(startAndWait());
    EXPECT_EQ(count("start <config>"), 1);
}

TEST_F(TunnelControllerTest, StartWithoutConfigurationOrRejectedByTheLibrary)
{
    LogCapture log;
    EXPECT_FALSE(startAndWait());
    EXPECT_EQ(controller.state(), State::failed(QString::fromUtf8("Keine WireGuard-Konfiguration gespeichert.")));
    // Without a configuration the attempt ends before it counts as a start: no new generation, no
    // library call, no log line.
    EXPECT_EQ(controller.generation(), 0);
    EXPECT_TRUE(library.calls().isEmpty());
    EXPECT_TRUE(log.linesStartingWith("Tunnel").isEmpty());

    storeConfiguration();
    // A text from the library's start means refusal. It appears unchanged in the state and, after
    // a prefix, in the log.
    library.startReply = QString::fromUtf8("Tunnel läuft bereits");
    EXPECT_FALSE(startAndWait());
    EXPECT_EQ(controller.state(), State::failed(QString::fromUtf8("Tunnel läuft bereits")));
    EXPECT_FALSE(controller.isStarted());
    EXPECT_EQ(log.linesStartingWith("Tunnel"),
              QStringList{QString::fromUtf8("Tunnel: Start fehlgeschlagen – Tunnel läuft bereits")});
}

TEST_F(TunnelControllerTest, AStopDuringTheStartWins)
{
    storeConfiguration();
    LogCapture log;
    std::optional<bool> result;
    controller.start(&context, [&result](bool ok) { result = ok; });
    // Called before the loop runs, so the start is still unanswered here. When its answer does
    // come, it must not turn the state back to running.
    controller.stop();
    ASSERT_TRUE(TestEventLoop::waitUntil([&result] { return result.has_value(); }));
    settle();
    EXPECT_FALSE(*result);
    EXPECT_EQ(controller.state(), State::stopped());
    EXPECT_FALSE(controller.isStarted());
    // The library's start can't be taken back, so it is followed by a stop; the queue keeps the
    // two in that order.
    EXPECT_EQ(library.calls(), (QStringList{"start <config>", "stop"}));
    // No line for either: the tunnel was never reported as started, so there is no stop to report.
    EXPECT_TRUE(log.linesStartingWith("Tunnel").isEmpty());

    // A stop of a tunnel that never ran: no line, the library still told.
    controller.stop();
    settle();
    EXPECT_EQ(count("stop"), 2);
    EXPECT_TRUE(log.linesStartingWith("Tunnel").isEmpty());
}

TEST_F(TunnelControllerTest, PollsEveryFiveSecondsAndWatchesTheReceivedBytes)
{
    storeConfiguration();
    library.statusReply = statusWith(1'750'000'000, 1000);
    // The watch on received bytes depends on the event stream being open. Without this call the
    // silence below would not count as an outage.
    controller.eventsSocketChanged(true);
    ASSERT_TRUE(startAndWait());
    LogCapture log;
    advance(70);
    // One poll at the start and fourteen in 70 s at 5 s intervals make 15.
    EXPECT_EQ(count("status"), 15);
    EXPECT_EQ(controller.state(), State::up());
    // The poll at 75 s is the first to find the count unchanged for the whole limit.
    advance(5);
    EXPECT_EQ(controller.state(), State::down());
    EXPECT_EQ(log.linesStartingWith("Tunnel"), QStringList{"Tunnel: keine Antwort mehr"});

    // Closing the stream while down keeps the watch running, so the
    // recovery is still seen.
    controller.eventsSocketChanged(false);
    // One more byte is enough for a recovery, and the recovery resets the connections once.
    library.statusReply = statusWith(1'750'000'000, 1001);
    advance(5);
    EXPECT_EQ(controller.state(), State::up());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(log.linesStartingWith("Tunnel").last(),
              QString::fromUtf8("Tunnel: Tunnel wieder da – 0 Verbindung(en) neu aufbauen"));

    // After a stop the polling ends.
    controller.stop();
    const qsizetype before = count("status");
    // Time for six more polls if the timer were still running.
    advance(30);
    EXPECT_EQ(count("status"), before);
}

TEST_F(TunnelControllerTest, AnEventStreamOutageOfThirtySecondsResetsTheConnections)
{
    storeConfiguration();
    ASSERT_TRUE(startAndWait());
    controller.eventsSocketChanged(true);
    // A repeated report of the same state must not start or end an outage.
    controller.eventsSocketChanged(true);
    controller.eventsSocketChanged(false);
    // One second short of the limit, so the stream's return changes nothing.
    advance(29);
    controller.eventsSocketChanged(true);
    settle();
    EXPECT_EQ(resets, 0);

    LogCapture log;
    controller.eventsSocketChanged(false);
    // 30 s is the limit itself and already counts. The reset comes when the stream returns, not
    // while it is away.
    advance(30);
    controller.eventsSocketChanged(true);
    settle();
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(log.lines().contains(
        QString::fromUtf8("Tunnel: Ereignis-Verbindung nach Ausfall zurück – 0 Verbindung(en) neu aufbauen")));
}

TEST_F(TunnelControllerTest, WakeRestartsTheWatchAndResetsOnce)
{
    // Waking without a running tunnel must not reach the library.
    controller.didWake();
    settle();
    EXPECT_TRUE(library.calls().isEmpty());

    storeConfiguration();
    library.statusReply = statusWith(1'750'000'000, 1000);
    ASSERT_TRUE(startAndWait());
    controller.eventsSocketChanged(true);
    // Past the 75 s limit, so the wake below meets a tunnel already marked as down.
    advance(80);
    ASSERT_EQ(controller.state(), State::down());
    controller.didWake();
    // The state changes at once, before the library has answered: what was known before the sleep
    // no longer holds.
    EXPECT_EQ(controller.state(), State::starting());
    settle();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(count("resetConnections"), 1);
}

TEST_F(TunnelControllerTest, WaitForHandshake)
{
    storeConfiguration();
    // A handshake time of 0 means none has taken place yet, although the tunnel is up.
    library.statusReply = R"({"up":true,"peers":[{"lastHandshakeUnix":0}]})";
    ASSERT_TRUE(startAndWait());
    const qsizetype before = count("status");

    std::optional<bool> result;
    controller.waitForHandshake(10, &context, [&result](bool ok) { result = ok; });
    settle();
    // 50 steps of 0.25 s are 12.5 s, enough to pass the 10 s limit; the loop ends as soon as the
    // answer is there.
    for (int i = 0; i < 50 && !result; ++i) {
        timers.advance(0.25, [this] { settle(); });
    }
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    // About four questions a second, besides the 5 s polls.
    const qsizetype asked = count("status") - before - 2;
    EXPECT_GE(asked, 39);
    EXPECT_LE(asked, 41);

    library.statusReply = statusWith(1'750'000'000, 1);
    result.reset();
    controller.waitForHandshake(10, &context, [&result](bool ok) { result = ok; });
    // The fake clock isn't advanced here: with a handshake present, the first question already
    // settles the wait.
    ASSERT_TRUE(TestEventLoop::waitUntil([&result] { return result.has_value(); }));
    EXPECT_TRUE(*result);

    result.reset();
    // The reply still shows a handshake, yet a wait of no length answers false. The callback comes
    // all the same.
    controller.waitForHandshake(0, &context, [&result](bool ok) { result = ok; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&result] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

TEST_F(TunnelControllerTest, ANamedEndpointIsLookedUpAgainAfterAStall)
{
    storeConfiguration("home.example.org:51820");
    library.statusReply = R"({"up":true,"peers":[{"lastHandshakeUnix":0}]})";
    // Only the entry marked as changed may appear in the log; the second one is there to be left
    // out.
    library.reresolveReply = R"({"updates":[{"host":"home.example.org","ip":"198.51.100.4","changed":true},)"
                             R"({"host":"other.example.org","ip":"198.51.100.5","changed":false}]})";
    ASSERT_TRUE(startAndWait());
    LogCapture log;
    // Still within the grace period: with no handshake, the first lookup is due at 180 s, which
    // the next step reaches.
    advance(175);
    EXPECT_EQ(count("reresolve"), 0);
    advance(5);
    EXPECT_EQ(count("reresolve"), 1);
    EXPECT_EQ(log.linesStartingWith("Tunnel"),
              QStringList{QString::fromUtf8("Tunnel: Endpoint neu aufgelöst – home.example.org → 198.51.100.4")});
    // Further lookups are a minute apart: 235 s is too early, 240 s brings the second.
    advance(55);
    EXPECT_EQ(count("reresolve"), 1);
    advance(5);
    EXPECT_EQ(count("reresolve"), 2);

    // A network change gives the name a new grace period.
    controller.networkChanged();
    settle();
    EXPECT_EQ(count("rebind"), 1);
    // Without the network change the third lookup would have come 60 s after the second. Now even
    // 175 s pass without one.
    advance(175);
    EXPECT_EQ(count("reresolve"), 2);
}

TEST_F(TunnelControllerTest, AnAddressEndpointIsNeverLookedUpAndLastConnectionIsWrittenOncePerMinute)
{
    storeConfiguration("203.0.113.1:51820");
    library.statusReply = statusWith(1'750'000'000, 1);
    ASSERT_TRUE(startAndWait());
    const TunnelLastConnection first = *store.record().lastConnection;
    // Exactly 60 s after the saved handshake is not enough; the 61 s below are. The handshake
    // times are compared, since the clock moves just 5 s between the two polls.
    library.statusReply = statusWith(1'750'000'060, 1);
    advance(5);
    EXPECT_EQ(store.record().lastConnection, first);
    library.statusReply = statusWith(1'750'000'061, 1);
    advance(5);
    EXPECT_EQ(store.record().lastConnection->date, Date::fromUnixSeconds(1'750'000'061));
    // Ten minutes with an unchanging handshake would have a host name looked up several times. An
    // address has nothing to look up.
    advance(600);
    EXPECT_EQ(count("reresolve"), 0);
}

} // namespace

namespace {

TEST_F(TunnelControllerTest, ForwardsLiveAsLongAsTheirTunnel)
{
    const ForwardTarget api = *ForwardTarget::make("192.168.1.1", 443);
    // Two layers: the outer one tells whether the callback has run, the inner one whether it
    // brought a port. A plain optional could not tell "no port" from "no answer yet".
    std::optional<std::optional<int>> port;
    const auto ask = [&] {
        port.reset();
        controller.localPort(api, &context, [&port](std::optional<int> p) { port = p; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&port] { return port.has_value(); }));
    };
    // Asked before any start: the answer is no port, and the call count at the end shows the
    // library wasn't bothered.
    ask();
    EXPECT_EQ(*port, std::nullopt);

    storeConfiguration();
    ASSERT_TRUE(startAndWait());
    ask();
    EXPECT_EQ(*port, 40000);
    EXPECT_EQ(controller.cachedLocalPort(api), 40000);

    // Talkback's UDP forward: made once, freed for a new sender, kept.
    const auto askUDP = [&] {
        port.reset();
        controller.localUDPPort("192.168.1.30", 7004, &context, [&port](std::optional<int> p) { port = p; });
        EXPECT_TRUE(TestEventLoop::waitUntil([&port] { return port.has_value(); }));
    };
    askUDP();
    EXPECT_EQ(*port, 40000);
    bool released = false;
    controller.releaseUDPForward(40000, &context, [&released] { released = true; });
    EXPECT_TRUE(TestEventLoop::waitUntil([&released] { return released; }));
    // The same port without a second addUDPForward: releasing frees the forward for another sender
    // but leaves it in place.
    askUDP();
    EXPECT_EQ(*port, 40000);
    EXPECT_EQ(count("addUDPForward 0 192.168.1.30 7004"), 1);
    EXPECT_EQ(count("releaseUDPForward 40000"), 1);

    controller.stop();
    // Checked without settling: stop() forgets the ports at once, so nobody can be handed one that
    // leads into a dead tunnel.
    EXPECT_EQ(controller.cachedLocalPort(api), std::nullopt);
    ask();
    EXPECT_EQ(*port, std::nullopt);
    // Of the three requests for this target, only the one made while the tunnel ran reached the
    // library.
    EXPECT_EQ(count("addForward 0 192.168.1.1 443"), 1);
}

TEST(IdleTunnelControllerTest, NeverRunsATunnel)
{
    TestEventLoop::ensureApplication();
    // Built without library, queue or store. It must still answer every callback, so callers need
    // no special case for it.
    TunnelController idle;
    QObject context;
    std::optional<bool> started;
    std::optional<std::optional<int>> port;
    bool released = false;
    idle.start(&context, [&started](bool ok) { started = ok; });
    idle.localPort(*ForwardTarget::make("192.168.1.1", 443), &context, [&port](std::optional<int> p) { port = p; });
    idle.releaseUDPForward(40000, &context, [&released] { released = true; });
    // The callbacks are waited for, not expected on return, just as with a working controller.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return started && port && released; }));
    EXPECT_FALSE(*started);
    EXPECT_EQ(*port, std::nullopt);
    EXPECT_FALSE(idle.isStarted());
    // Events that would move a running tunnel must leave this one stopped.
    idle.didWake();
    idle.eventsSocketChanged(true);
    idle.stop();
    EXPECT_EQ(idle.state(), TunnelRunState::stopped());
}

} // namespace

namespace {

TEST_F(TunnelControllerTest, ChecksAConfigurationWithoutTouchingTheTunnel)
{
    std::optional<TunnelParseResult> result;
    controller.check("[Interface]\n", &context, [&result](TunnelParseResult r) { result = std::move(r); });
    ASSERT_TRUE(TestEventLoop::waitUntil([&result] { return result.has_value(); }));
    EXPECT_TRUE(result->isValid());
    // Parsing is the sole library call, and the state and generation below stay as they were: a
    // check is no start.
    EXPECT_EQ(library.calls(), QStringList{"parse <config>"});
    EXPECT_EQ(controller.state(), State::stopped());
    EXPECT_EQ(controller.generation(), 0);
}

} // namespace

namespace {

TEST_F(TunnelControllerTest, AnswersForAStoppedTunnelLeaveNoTrace)
{
    storeConfiguration("home.example.org:51820");
    library.statusReply = R"({"up":true,"peers":[{"lastHandshakeUnix":0}]})";
    library.reresolveReply = R"({"updates":[{"host":"home.example.org","ip":"198.51.100.4","changed":true}]})";
    ASSERT_TRUE(startAndWait());
    LogCapture log;

    // A reset whose answer comes after the stop.
    controller.didWake();
    // Follows the wake without a turn of the event loop, so the reset is already queued but its
    // answer still outstanding.
    controller.stop();
    settle();
    EXPECT_EQ(count("resetConnections"), 1);
    // The library did the reset, but the answer belongs to a stopped tunnel, so the signal is not
    // sent.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(log.linesStartingWith("Tunnel"), QStringList{"Tunnel: gestoppt"});

    // A re-resolution whose answer comes after the stop; the next tunnel
    // may look the name up again.
    ASSERT_TRUE(startAndWait());
    // The stop reaches the main thread before the library's answer.
    library.onReresolve = [this] { QMetaObject::invokeMethod(&controller, [this] { controller.stop(); }); };
    advance(180);
    // Removed so that the second tunnel's lookup isn't stopped as well.
    library.onReresolve = nullptr;
    EXPECT_EQ(count("reresolve"), 1);
    EXPECT_FALSE(controller.isStarted());
    EXPECT_TRUE(log.linesStartingWith("Tunnel: Endpoint").isEmpty());
    ASSERT_TRUE(startAndWait());
    // The new tunnel gets a full grace period of its own. Its lookup at 180 s shows that the
    // abandoned one left no "still running" mark behind.
    advance(180);
    EXPECT_EQ(count("reresolve"), 2);
    // Two lookups but one line: only the answer that found its tunnel running was logged.
    EXPECT_EQ(log.linesStartingWith("Tunnel: Endpoint").size(), 1);
}

} // namespace
