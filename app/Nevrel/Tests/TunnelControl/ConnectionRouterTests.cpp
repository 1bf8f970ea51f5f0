#include "Onboarding/OnboardingFakes.h"
#include "Support/FakeRouterTunnel.h"
#include "Support/FakeTimers.h"
#include "Support/LogCapture.h"
#include "Support/SettingsStoreHarness.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Onboarding/OnboardingModel.h"
#include "Services/Onboarding/RouterOnboardingRouting.h"

#include "Models/NetworkPath.h"
#include "Platform/MemoryUserDefaults.h"
#include "Services/Tunnel/Common/RouterTunnel.h"
#include "Services/Tunnel/Common/TunnelPhase.h"
#include "Services/Tunnel/Policy/TunnelRouteError.h"
#include "Services/Tunnel/Policy/TunnelText.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Router/RouterTunnelSetup.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Support/FakeSecretStore.h"

#include "TestEventLoop.h"

#include <QCoreApplication>
#include <QHash>

#include <gtest/gtest.h>

namespace {

constexpr auto consoleFingerprint = "AA:BB";

struct RouterWorld {
    RouterWorld()
    {
        TestEventLoop::ensureApplication();
        record.mode = TunnelMode::automatic;
        record.summary =
            TunnelConfigSummary{QStringLiteral("203.0.113.1:51820"), {}, {QStringLiteral("10.8.0.0/24")}, {}, {}};
        router = std::make_unique<ConnectionRouter>(ConnectionRouter::Environment{
            [this] { return host; }, [this] { return pinned; }, [this] { return configured; },
            [this] { return record; }, tunnel, timers,
            [this](const QString& probed, double, QObject* context, ConnectionRouter::ProbeCompletion done) {
                probes << probed;
                const std::optional<QString> answer = presented;
                timers.after(probeSeconds, context, [done, answer] { done(answer); });
            },
            [this] { ++sessionReconnects; },
            [this](const QByteArray& data, const QString& fileName, QObject* context, TunnelImporter::Completion done) {
                imported << fileName + QStringLiteral(": ") + QString::fromUtf8(data);
                TunnelImporter::Result result = importResult;
                if (std::holds_alternative<TunnelImporter::Outcome>(result))
                    record.summary = std::get<TunnelImporter::Outcome>(result).summary;
                timers.after(0, context, [done, result] { done(result); });
            },
            [this] { record.summary.reset(); }});
        QObject::connect(router.get(), &ConnectionRouter::routeDidChange, [this] { ++routeChanges; });
    }

    void noTunnel() { record.summary.reset(); }
    void advance(double seconds) { timers.advance(seconds); }

    FakeTimers timers;
    FakeRouterTunnel tunnel{timers};
    QString host = QStringLiteral("192.168.1.2");
    std::optional<QString> pinned = QString::fromLatin1(consoleFingerprint);
    bool configured = true;
    TunnelRecord record;
    // What a direct probe sees; none: nothing answers.
    std::optional<QString> presented = QString::fromLatin1(consoleFingerprint);
    double probeSeconds = 0;
    QStringList probes;
    int sessionReconnects = 0;
    QStringList imported;
    TunnelImporter::Result importResult = TunnelImporter::Outcome{
        TunnelConfigSummary{QStringLiteral("198.51.100.7:51820"), {}, {QStringLiteral("10.9.0.0/24")}, {}, {}}, {}};
    std::unique_ptr<ConnectionRouter> router;
    int routeChanges = 0;
    LogCapture logs;
};

struct RouterFixture
    : ::testing::Test
    , RouterWorld { };

TEST_F(RouterFixture, WithoutConsoleTheFirstLookSettlesOnDirectWithoutProbe)
{
    configured = false;
    router->start();
    advance(0);
    EXPECT_EQ(router->route(), ProtectRoute::direct);
    EXPECT_TRUE(router->isRouteSettled());
    EXPECT_TRUE(probes.isEmpty());
    EXPECT_TRUE(logs.linesStartingWith(QStringLiteral("Route (")).isEmpty());
    EXPECT_EQ(tunnel.starts, 0);
}

// The first evaluation for each policy: what is probed, the route at once
// and after the 3 s confirmation.
TEST_F(RouterFixture, FirstEvaluationFollowsThePolicy)
{
    struct Case {
        const char* name;
        TunnelMode mode;
        bool hasTunnel;
        bool reachable;
        bool newConsole;
        int probes;
        ProtectRoute atOnce;
        bool settledAtOnce;
        ProtectRoute afterConfirmation;
        const char* logLine;
    };
    const Case cases[] = {
        {"automatic without tunnel", TunnelMode::automatic, false, false, false, 0, ProtectRoute::direct, true,
         ProtectRoute::direct, "Route (Start): direct, direkt: console"},
        {"always with tunnel", TunnelMode::always, true, false, false, 0, ProtectRoute::tunnel, true,
         ProtectRoute::tunnel, "Route (Start): tunnel, direkt: console"},
        {"automatic, console at home", TunnelMode::automatic, true, true, false, 1, ProtectRoute::direct, true,
         ProtectRoute::direct, "Route (Start): direct, direkt: console"},
        {"automatic, away", TunnelMode::automatic, true, false, false, 2, ProtectRoute::direct, false,
         ProtectRoute::tunnel, "Route: tunnel erst nach zweiter Prüfung"},
        {"automatic, away, console just set up", TunnelMode::automatic, true, false, true, 1, ProtectRoute::tunnel,
         true, ProtectRoute::tunnel, "Route (Einstellung geändert): tunnel, direkt: unreachable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouterWorld fixture;
        fixture.record.mode = c.mode;
        if (!c.hasTunnel)
            fixture.noTunnel();
        if (!c.reachable)
            fixture.presented.reset();
        fixture.router->start();
        if (c.newConsole)
            fixture.router->settingsChanged(true);
        fixture.advance(0);
        EXPECT_EQ(fixture.router->route(), c.atOnce);
        EXPECT_EQ(fixture.router->isRouteSettled(), c.settledAtOnce);
        EXPECT_TRUE(fixture.logs.contains(QString::fromUtf8(c.logLine)))
            << fixture.logs.lines().join('\n').toStdString();
        fixture.advance(ProtectRoute::direct == c.atOnce ? 3 : 0);
        EXPECT_EQ(fixture.router->route(), c.afterConfirmation);
        EXPECT_EQ(fixture.probes.size(), c.probes);
        EXPECT_EQ(fixture.tunnel.started, c.afterConfirmation == ProtectRoute::tunnel);
        EXPECT_EQ(fixture.routeChanges, c.afterConfirmation == ProtectRoute::tunnel ? 1 : 0);
    }
}

TEST_F(RouterFixture, ProbeAnswersAreJudgedByThePin)
{
    // Another device with another certificate: as good as no answer.
    presented = QStringLiteral("CC:DD");
    router->start();
    advance(3);
    EXPECT_EQ(router->route(), ProtectRoute::tunnel);
    EXPECT_TRUE(logs.contains(QStringLiteral("Route (Bestätigung): tunnel, direkt: otherDevice")));

    // With nothing pinned, whatever answers counts as the console.
    pinned.reset();
    router->settingsChanged(false);
    advance(3);
    EXPECT_EQ(router->route(), ProtectRoute::direct);
    EXPECT_FALSE(tunnel.started);
}

TEST_F(RouterFixture, DoubleFailuresBackOffAndANetworkChangeStartsAgain)
{
    record.mode = TunnelMode::always;
    tunnel.startSucceeds = false;
    router->start();
    router->pathChanged(NetworkPath{true, {QStringLiteral("eth0")}, false, false, false, true});
    advance(0);
    EXPECT_EQ(*router->problem(),
              QStringLiteral("Konsole weder direkt noch über den Tunnel erreichbar (Schlüssel passt nicht)."));
    for (double delay : {30, 60, 120, 240, 300})
        advance(delay);
    const QStringList failures = logs.linesStartingWith(QStringLiteral("Route: kein Weg zur Konsole – "));
    QStringList delays;
    for (const QString& line : failures)
        delays << line.section(QStringLiteral("in "), -1);
    EXPECT_EQ(delays, (QStringList{"30 s", "60 s", "120 s", "240 s", "300 s", "300 s"}));
    EXPECT_EQ(tunnel.starts, 6);

    // Lost connections are left to the back-off while the problem shows.
    router->noteConnectionFailure();
    advance(0);
    EXPECT_EQ(tunnel.starts, 6);

    logs.clear();
    router->pathChanged(NetworkPath{true, {QStringLiteral("wlan0")}, false, false, true, false});
    EXPECT_EQ(tunnel.networkChanges, 1);
    EXPECT_EQ(tunnel.kind(), NetworkKind::wifi);
    advance(2);
    EXPECT_TRUE(logs.contains(QStringLiteral("neuer Versuch in 30 s")));

    // Once the tunnel starts, the problem goes and the route is the tunnel.
    tunnel.startSucceeds = true;
    advance(60);
    EXPECT_FALSE(router->problem());
    EXPECT_EQ(router->route(), ProtectRoute::tunnel);
    EXPECT_TRUE(router->isRouteSettled());
}

TEST_F(RouterFixture, MissingForwardIsADoubleFailureThatStopsTheTunnel)
{
    record.mode = TunnelMode::always;
    tunnel.forwardsWork = false;
    router->start();
    advance(0);
    EXPECT_TRUE(logs.contains(QStringLiteral("Route: kein Weg zur Konsole – Konsole 192.168.1.2 ist über den Tunnel "
                                             "nicht erreichbar; neuer Versuch in 30 s")));
    EXPECT_FALSE(tunnel.started);
    EXPECT_EQ(router->route(), ProtectRoute::direct);

    host = QStringLiteral("https://");
    tunnel.forwardsWork = true;
    router->settingsChanged(false);
    advance(0);
    EXPECT_TRUE(logs.contains(QStringLiteral("ungültige Konsolenadresse")));
}

// What a person reads while the tunnel the router wants does not carry the
// console: the "Unterwegs" page's heading and the reason under it (the
// status panel shows the same reason). The console session keeps trying
// the direct path meanwhile; whether it is connected there decides between
// "only the tunnel fails" and "neither path".
TEST(RouteProblemText, TheReasonIsTrueToWhichPathReachesTheConsole)
{
    const QString unresolvable = QStringLiteral("Endpoint \"gw.example\" nicht auflösbar: nicht gefunden");
    const QString onlyDirect = QStringLiteral("Konsole nur direkt erreichbar, nicht über den Tunnel (%1).");
    const QString neither = QStringLiteral("Konsole weder direkt noch über den Tunnel erreichbar (%1).");
    const QString noForward = QStringLiteral("Konsole 192.168.1.2 ist über den Tunnel nicht erreichbar");
    const QString notStarting = QStringLiteral("Tunnel startet nicht");
    // When the page is read: once the router has looked (and, automatic
    // away, looked again), or while the tunnel is started again after that.
    enum class Moment { looked, startedAgain };
    struct Case {
        const char* name;
        TunnelMode mode;
        // The direct probe finds the console (only automatic probes).
        bool probeAnswers;
        bool tunnelStarts;
        bool forwardsWork;
        // The console's event connection is up (on the route in force).
        bool consoleConnected;
        Moment moment;
        std::optional<QString> reason;
        QString title;
        QString detail;
    };
    const Case cases[] = {
        {"always, endpoint not resolvable, console connected directly", TunnelMode::always, false, false, true, true,
         Moment::looked, onlyDirect.arg(unresolvable), notStarting, unresolvable},
        {"the same while the tunnel is started again", TunnelMode::always, false, false, true, true,
         Moment::startedAgain, onlyDirect.arg(unresolvable), notStarting, unresolvable},
        {"always, endpoint not resolvable, console not connected", TunnelMode::always, false, false, true, false,
         Moment::looked, neither.arg(unresolvable), notStarting, unresolvable},
        {"always, no forward to the console, console connected directly", TunnelMode::always, false, true, false, true,
         Moment::looked, onlyDirect.arg(noForward), notStarting, noForward},
        {"automatic away, endpoint not resolvable, console not connected", TunnelMode::automatic, false, false, true,
         false, Moment::looked, neither.arg(unresolvable), notStarting, unresolvable},
        {"automatic away, endpoint not resolvable, connected directly after all", TunnelMode::automatic, false, false,
         true, true, Moment::looked, onlyDirect.arg(unresolvable), notStarting, unresolvable},
        {"always, the tunnel carries the console", TunnelMode::always, false, true, true, true, Moment::looked,
         std::nullopt, QStringLiteral("Verbunden · unterwegs"),
         QStringLiteral("Die App erreicht deine Konsole über den Tunnel.")},
        {"automatic at home", TunnelMode::automatic, true, true, true, true, Moment::looked, std::nullopt,
         QStringLiteral("Bereit · gerade zu Hause"),
         QStringLiteral("Der Tunnel springt an, sobald die Konsole nicht direkt erreichbar ist.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouterWorld world;
        world.record.mode = c.mode;
        if (!c.probeAnswers)
            world.presented.reset();
        world.tunnel.startSucceeds = c.tunnelStarts;
        world.tunnel.startError = unresolvable;
        world.tunnel.forwardsWork = c.forwardsWork;
        MemoryUserDefaults defaults;
        FakeSecretStore secrets;
        TunnelStore store(defaults, secrets, world.timers);
        store.setRecord(world.record);
        RouterTunnelSetup setup(RouterTunnelSetup::Environment{
            store, *world.router, [&world] { return world.tunnel.state(); }, [&c] { return c.consoleConnected; }});
        world.router->start();
        // Automatic away switches after the second look.
        world.advance(ConnectionRouter::confirmDelay);
        if (c.moment == Moment::startedAgain)
            world.tunnel.runState = TunnelRunState::starting();

        EXPECT_EQ(setup.routeProblem(), c.reason);
        const TunnelText::Status status =
            TunnelText::status(TunnelPhase::from(c.mode, setup.route(), setup.runState(), setup.tunnelFailure()));
        EXPECT_EQ(status.title, c.title);
        EXPECT_EQ(status.subtitle, c.detail);
    }
}

TEST_F(RouterFixture, PathReportsOnlyCountWhenTheNetworkChanged)
{
    const NetworkPath home{true, {QStringLiteral("eth0")}, false, false, false, true};
    router->start();
    router->pathChanged(home);
    advance(0);
    ASSERT_EQ(probes.size(), 1);
    router->pathChanged(home);
    advance(10);
    EXPECT_EQ(probes.size(), 1);
    EXPECT_EQ(tunnel.networkChanges, 0);

    NetworkPath mobile{true, {QStringLiteral("wwan0")}, true, true, false, false};
    router->pathChanged(mobile);
    EXPECT_FALSE(router->isRouteSettled());
    advance(1.9);
    EXPECT_EQ(probes.size(), 1);
    advance(0.1);
    EXPECT_EQ(probes.size(), 2);
    EXPECT_EQ(tunnel.kind(), NetworkKind::cellular);

    // Wake and a network change in a burst give one look after the last.
    router->didWake();
    advance(1);
    mobile.interfaces << QStringLiteral("wlan0");
    router->pathChanged(mobile);
    advance(2);
    EXPECT_EQ(probes.size(), 3);
    EXPECT_EQ(tunnel.wakes, 1);
}

TEST_F(RouterFixture, LostConnectionsAreThrottledTo30Seconds)
{
    router->start();
    advance(0);
    ASSERT_EQ(probes.size(), 1);
    router->noteConnectionFailure();
    advance(0);
    EXPECT_EQ(probes.size(), 2);
    advance(30);
    router->noteConnectionFailure();
    advance(0);
    EXPECT_EQ(probes.size(), 2);
    advance(1);
    router->noteConnectionFailure();
    advance(0);
    EXPECT_EQ(probes.size(), 3);
    EXPECT_TRUE(logs.contains(QStringLiteral("Route (Verbindung verloren): direct, direkt: console")));
}

TEST_F(RouterFixture, NothingIsScheduledBeforeStart)
{
    router->settingsChanged(false);
    router->noteConnectionFailure();
    router->apiHost(host);
    advance(600);
    EXPECT_TRUE(probes.isEmpty());
    EXPECT_EQ(tunnel.starts, 0);
    EXPECT_FALSE(router->isRouteSettled());
}

TEST_F(RouterFixture, ARestartedTunnelMovesConnectionsEvenOnTheSameRoute)
{
    record.mode = TunnelMode::always;
    router->start();
    advance(0);
    ASSERT_EQ(router->route(), ProtectRoute::tunnel);
    ASSERT_EQ(routeChanges, 1);
    EXPECT_EQ(router->apiHost(host), QStringLiteral("127.0.0.1:41000"));

    // An import stops the tunnel and asks again.
    tunnel.stop();
    router->settingsChanged(false);
    advance(0);
    EXPECT_EQ(router->route(), ProtectRoute::tunnel);
    EXPECT_EQ(routeChanges, 2);
    EXPECT_EQ(router->apiHost(host), QStringLiteral("127.0.0.1:41001"));

    // A look that finds everything in place changes nothing.
    router->settingsChanged(false);
    advance(0);
    EXPECT_EQ(routeChanges, 2);
}

TEST_F(RouterFixture, AutomaticTunnelIsRecheckedEveryFiveMinutes)
{
    presented.reset();
    router->start();
    advance(3);
    ASSERT_EQ(router->route(), ProtectRoute::tunnel);
    const int probesOnTunnel = probes.size();
    presented = QString::fromLatin1(consoleFingerprint);
    advance(299);
    EXPECT_EQ(probes.size(), probesOnTunnel);
    advance(1);
    EXPECT_EQ(probes.size(), probesOnTunnel + 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("Route (Regelmäßige Prüfung): direct, direkt: console")));
    advance(3);
    EXPECT_EQ(router->route(), ProtectRoute::direct);
    EXPECT_FALSE(tunnel.started);
}

TEST_F(RouterFixture, ALookForAnOldConsoleAddressIsDropped)
{
    presented.reset();
    probeSeconds = 1;
    router->start();
    advance(0.5);
    // The address changes while the probe is out.
    host = QStringLiteral("192.168.1.3");
    advance(1);
    EXPECT_TRUE(logs.linesStartingWith(QStringLiteral("Route (")).isEmpty());
    EXPECT_FALSE(router->isRouteSettled());

    // Asking for the API host of the new address starts a look for it.
    EXPECT_EQ(router->apiHost(host), host);
    advance(1);
    EXPECT_TRUE(logs.contains(QStringLiteral("Route (Konsole geändert): tunnel, direkt: unreachable")));
    EXPECT_EQ(probes.last(), host);
    // Once evaluated, asking again starts nothing.
    router->apiHost(host);
    advance(1);
    EXPECT_EQ(probes.size(), 2);
}

TEST_F(RouterFixture, TrustRuleChangeReconnectsTheSession)
{
    pinned.reset();
    router->trustRuleMayHaveChanged(true);
    EXPECT_EQ(sessionReconnects, 0);
    router->trustRuleMayHaveChanged(false);
    EXPECT_EQ(sessionReconnects, 1);
}

TEST_F(RouterFixture, AddressesGoThroughForwardsOnTheTunnel)
{
    QObject context;
    std::optional<std::optional<QString>> stream;
    std::optional<std::optional<WebhookRoute>> webhook;
    auto ask = [&](const QString& url, const QUrl& hook) {
        stream.reset();
        webhook.reset();
        router->playableStreamURL(url, &context, [&](std::optional<QString> answer) { stream = answer; });
        router->webhookURL(hook, hook.toString(), &context,
                           [&](std::optional<WebhookRoute> answer) { webhook = answer; });
        advance(0);
        QCoreApplication::processEvents();
    };
    const QUrl hook(QStringLiteral("https://10.8.0.7:8443/hook?x=1"));
    ask(QStringLiteral("rtsp://192.168.1.2:7447/abc"), hook);
    EXPECT_EQ(*stream, QStringLiteral("rtsp://192.168.1.2:7447/abc"));
    EXPECT_EQ(*webhook, (WebhookRoute{hook, std::nullopt}));
    // The direct route's stream address is known without waiting.
    EXPECT_EQ(router->immediateStreamURL(QStringLiteral("rtsp://192.168.1.2:7447/abc")),
              QStringLiteral("rtsp://192.168.1.2:7447/abc"));

    record.mode = TunnelMode::always;
    router->start();
    advance(0);
    ASSERT_EQ(router->route(), ProtectRoute::tunnel);
    // Through the tunnel only the forward's answer tells.
    EXPECT_EQ(router->immediateStreamURL(QStringLiteral("rtsp://192.168.1.2:7447/abc")), std::nullopt);
    ask(QStringLiteral("rtsp://192.168.1.2:7447/abc"), hook);
    EXPECT_EQ(*stream, QStringLiteral("rtsp://127.0.0.1:41001/abc"));
    ASSERT_TRUE(webhook->has_value());
    EXPECT_EQ((*webhook)->url, QUrl(QStringLiteral("https://127.0.0.1:41002/hook?x=1")));
    EXPECT_EQ((*webhook)->tunneledHost, QStringLiteral("10.8.0.7"));

    ask(QStringLiteral("rtsps://192.168.1.2:7441/abc"), QUrl(QStringLiteral("http://192.168.1.50/hook")));
    EXPECT_EQ(*stream, std::nullopt);
    EXPECT_EQ(*webhook, std::nullopt);
    EXPECT_TRUE(logs.contains(QStringLiteral("VLC: Stream unterwegs nicht über den Tunnel erreichbar")));
}

// A button's address is judged as the user wrote it: numeric host forms
// that the URL parser turns into some other address are refused on the
// tunnel route, never sent.
TEST_F(RouterFixture, AButtonAddressWithANumericHostIsRefusedAsWritten)
{
    record.mode = TunnelMode::always;
    router->start();
    advance(0);
    ASSERT_EQ(router->route(), ProtectRoute::tunnel);
    CameraActionRunner runner(*router);
    QObject context;
    for (const char* written :
         {"https://010.0.0.1/hook", "https://134744072/hook", "https://0x08.8.8.8/hook", "https://8.8.8.8./hook"}) {
        SCOPED_TRACE(written);
        CameraAction action;
        action.title = QStringLiteral("Tor");
        action.url = QString::fromLatin1(written);
        std::optional<CameraActionRunner::Result> result;
        runner.trigger(
            action, &context, [&](CameraActionRunner::Result answer) { result = answer; },
            std::chrono::milliseconds(3000));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return result.has_value(); }, 10000));
        ASSERT_FALSE(result->ok()) << "the request was sent";
        EXPECT_EQ(result->error(), CameraActionError::tunnelUnreachable());
    }
}

// "Jetzt testen": each way the test can end, and the tunnel it leaves.
TEST(RouterTunnelTest, TestNowNamesWhereItStopped)
{
    struct Case {
        const char* name;
        std::function<void(RouterWorld&)> arrange;
        TunnelTestOutcome outcome;
    };
    const Case cases[] = {
        {"no console", [](RouterWorld& w) { w.host = QStringLiteral("https://"); }, TunnelTestOutcome::noConsole()},
        {"start fails", [](RouterWorld& w) { w.tunnel.startSucceeds = false; },
         TunnelTestOutcome::startFailed(QStringLiteral("Schlüssel passt nicht"))},
        {"no handshake", [](RouterWorld& w) { w.tunnel.handshakes = false; },
         TunnelTestOutcome::noHandshake(QStringLiteral("203.0.113.1:51820"))},
        {"no handshake, no summary",
         [](RouterWorld& w) {
             w.tunnel.handshakes = false;
             w.noTunnel();
         },
         TunnelTestOutcome::noHandshake(QStringLiteral("der Gegenstelle"))},
        {"no forward", [](RouterWorld& w) { w.tunnel.forwardsWork = false; },
         TunnelTestOutcome::consoleSilent(QStringLiteral("192.168.1.2"))},
        {"silent console", [](RouterWorld& w) { w.presented.reset(); },
         TunnelTestOutcome::consoleSilent(QStringLiteral("192.168.1.2"))},
        {"other device", [](RouterWorld& w) { w.presented = QStringLiteral("CC:DD"); },
         TunnelTestOutcome::otherDevice()},
        {"ok", [](RouterWorld&) {}, TunnelTestOutcome::ok()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouterWorld world;
        c.arrange(world);
        world.router->testNow();
        EXPECT_EQ(world.router->isTesting(), c.outcome.kind != TunnelTestOutcome::Kind::noConsole);
        world.advance(10);
        EXPECT_FALSE(world.router->isTesting());
        EXPECT_EQ(world.router->testOutcome(), c.outcome);
        // From home the test leaves no tunnel behind.
        EXPECT_FALSE(world.tunnel.started);
    }
    // The probe through the forward goes to the loopback forward only.
    RouterWorld world;
    world.router->testNow();
    world.advance(10);
    EXPECT_EQ(world.probes, QStringList{QStringLiteral("127.0.0.1:41000")});
}

TEST_F(RouterFixture, ATestKeepsItsTunnelWhileTheRouteIsDirect)
{
    tunnel.handshakes = false;
    router->start();
    router->testNow();
    advance(5);
    ASSERT_TRUE(router->isTesting());
    EXPECT_EQ(router->route(), ProtectRoute::direct);
    EXPECT_TRUE(tunnel.started);
    advance(5);
    EXPECT_FALSE(tunnel.started);
}

TEST_F(RouterFixture, ANewAddressIsReachedByTheRouteItNeeds)
{
    QObject context;
    std::optional<std::optional<QString>> answer;
    auto resolve = [&](const QString& address) {
        answer.reset();
        router->resolveAPIHost(address, &context, [&](std::optional<QString> host) { answer = host; });
        advance(0);
    };
    // At home, an address that answers is used as it is.
    resolve(QStringLiteral("192.168.1.9"));
    EXPECT_EQ(*answer, QStringLiteral("192.168.1.9"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Route für neue Adresse: direct, direkt erreichbar: true")));

    // Away, with the tunnel in force, a silent address goes through it.
    record.mode = TunnelMode::always;
    router->start();
    advance(0);
    ASSERT_EQ(router->route(), ProtectRoute::tunnel);
    presented.reset();
    resolve(QStringLiteral("192.168.1.9"));
    EXPECT_EQ(*answer, QStringLiteral("127.0.0.1:41001"));
    resolve(host);
    EXPECT_EQ(*answer, QStringLiteral("127.0.0.1:41000"));
}

// The wizard away from home: the address typed has no forward yet, so the
// router opens one and the wizard reaches the console through it. A wizard
// closed while the router still looks gets no answer.
TEST_F(RouterFixture, WizardAwayReachesTheConsoleThroughAForwardOpenedForIt)
{
    record.mode = TunnelMode::always;
    router->start();
    advance(0);
    ASSERT_EQ(router->route(), ProtectRoute::tunnel);
    presented.reset();

    StoreHarness harness;
    std::unique_ptr<SettingsStore> store = harness.make();
    ProtectSession session{ProtectSession::Environment{*store, *router, {}}};
    RouterOnboardingRouting routing(*router, session, {});
    FakeOnboardingConsole console;
    FakeOnboardingSettings wizardSettings;
    wizardSettings.tunnel = true;
    const QString address = QStringLiteral("192.168.1.9");
    const QString forward = QStringLiteral("127.0.0.1:41001");
    ASSERT_FALSE(router->apiHost(address)) << "no forward for the typed address yet";

    auto model = std::make_unique<OnboardingModel>(console, routing, wizardSettings);
    model->setManualHost(address);
    model->setApiKey(QStringLiteral("key"));
    model->checkKey(); // a first contact with a tunnel set up: the fingerprint comes first
    advance(0);
    ASSERT_EQ(console.probes.size(), 1);
    EXPECT_EQ(console.probes[0].apiHost, forward);
    console.probes[0].done(QStringLiteral("CC:DD"));
    model->confirmTrust();
    advance(0);
    ASSERT_EQ(console.checks.size(), 1);
    EXPECT_EQ(console.checks[0].check.apiHost, forward);
    EXPECT_EQ(console.checks[0].check.pin, QStringLiteral("CC:DD"));
    EXPECT_FALSE(model->keyError());

    model->checkKey();
    model.reset();
    advance(0);
    EXPECT_EQ(console.checks.size(), 1);
}

} // namespace

namespace {

TEST_F(RouterFixture, TalkbackGoesThroughTheUdpForwardOnlyInsideTheTunnel)
{
    using Routing = ConnectionRouter::TalkbackRouting;
    const TalkbackTarget camera{QStringLiteral("10.8.0.30"), 7004, TalkbackCodec::aac, 22050};
    QObject context;
    std::optional<Routing> answer;
    auto ask = [&](const TalkbackTarget& target) {
        answer.reset();
        router->talkbackTarget(target, &context, [&](Routing routing) { answer = routing; });
        advance(0);
        QCoreApplication::processEvents();
    };
    // At home the camera is reached as it is.
    ask(camera);
    EXPECT_EQ(answer, Routing(camera));

    record.mode = TunnelMode::always;
    router->start();
    advance(0);
    ASSERT_EQ(router->route(), ProtectRoute::tunnel);
    const Routing notRouted(TunnelRouteError{TunnelRouteError::Kind::talkbackNotRouted}.errorDescription());
    const Routing forwardFailed(
        QStringLiteral("Senden an die Kamera fehlgeschlagen (Weiterleitung durch den Tunnel fehlgeschlagen)."));
    const struct {
        const char* name;
        TalkbackTarget target;
        bool forwardsWork;
        Routing routed;
    } cases[] = {
        {"inside the tunnel", camera, true,
         TalkbackTarget{QStringLiteral("127.0.0.1"), 42000, TalkbackCodec::aac, 22050}},
        {"outside the tunnel", TalkbackTarget{QStringLiteral("192.168.7.30"), 7004, TalkbackCodec::opus, 48000}, true,
         notRouted},
        {"a name, not an address", TalkbackTarget{QStringLiteral("cam.local"), 7004, TalkbackCodec::opus, 48000}, true,
         notRouted},
        {"no forward", camera, false, forwardFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tunnel.udpAsked.clear();
        tunnel.released.clear();
        tunnel.forwardsWork = c.forwardsWork;
        ask(c.target);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.routed);
        // Only a camera inside the tunnel gets a forward; a usable one is
        // freed for this session's first datagram.
        const bool routed = std::holds_alternative<TalkbackTarget>(c.routed);
        EXPECT_EQ(tunnel.udpAsked.size(), c.target == camera ? 1 : 0);
        EXPECT_EQ(tunnel.released, routed ? QList<int>{42000} : QList<int>{});
    }
}

TEST_F(RouterFixture, ImportStopsTheOldTunnelAndLooksAgain)
{
    pinned.reset();
    noTunnel();
    router->start();
    advance(0);
    ASSERT_EQ(router->route(), ProtectRoute::direct);
    QObject context;
    std::optional<TunnelImporter::Result> result;
    const int stopsBefore = tunnel.stops;

    // A first configuration while nothing is pinned: the pin rule changed.
    router->importTunnel(QStringLiteral("[Interface]\n"), &context, [&](TunnelImporter::Result r) { result = r; });
    advance(0);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<TunnelImporter::Outcome>(*result));
    EXPECT_EQ(imported, QStringList{QString::fromUtf8("Eingefügte Konfiguration: [Interface]\n")});
    EXPECT_GT(tunnel.stops, stopsBefore);
    EXPECT_EQ(sessionReconnects, 1);
    EXPECT_TRUE(logs.contains(QString::fromUtf8("Route (Einstellung geändert): ")));

    // A replacement keeps the rule; a failed import changes nothing.
    result.reset();
    router->importTunnel(QByteArray("[Peer]"), QStringLiteral("home.conf"), &context,
                         [&](TunnelImporter::Result r) { result = r; });
    advance(0);
    EXPECT_EQ(imported.last(), QStringLiteral("home.conf: [Peer]"));
    EXPECT_EQ(sessionReconnects, 1);

    importResult = TunnelImporter::Failure::invalid(QStringLiteral("Zeile 1: kaputt"));
    logs.clear();
    const int stops = tunnel.stops;
    result.reset();
    router->importTunnel(QByteArray("x"), QStringLiteral("x.conf"), &context,
                         [&](TunnelImporter::Result r) { result = r; });
    advance(0);
    EXPECT_EQ(*result, TunnelImporter::Result(TunnelImporter::Failure::invalid(QStringLiteral("Zeile 1: kaputt"))));
    EXPECT_EQ(tunnel.stops, stops);
    EXPECT_TRUE(logs.linesStartingWith(QStringLiteral("Route (")).isEmpty());
}

TEST_F(RouterFixture, RemovalClearsTheTestAndStopsTheTunnel)
{
    pinned.reset();
    record.mode = TunnelMode::always;
    router->start();
    advance(0);
    router->testNow();
    advance(0);
    ASSERT_EQ(router->testOutcome(), TunnelTestOutcome::ok());
    ASSERT_TRUE(tunnel.started);

    router->removeTunnel();
    EXPECT_EQ(router->testOutcome(), std::nullopt);
    EXPECT_FALSE(tunnel.started);
    EXPECT_FALSE(record.hasConfiguration());
    // Nothing pinned, and no tunnel any more: the session may connect again.
    EXPECT_EQ(sessionReconnects, 1);
    advance(0);
    EXPECT_EQ(router->route(), ProtectRoute::direct);
    EXPECT_FALSE(tunnel.started);
}

// A test still waiting for its handshake when the tunnel is removed ends
// with the removal: no result, then or when its wait would have run out,
// and the next test can start at once.
TEST_F(RouterFixture, RemovalEndsATestThatIsWaitingForItsHandshake)
{
    tunnel.handshakes = false;
    router->start();
    router->testNow();
    advance(5);
    ASSERT_TRUE(router->isTesting());
    int testingChanges = 0;
    QObject::connect(router.get(), &ConnectionRouter::testingChanged, [&testingChanges] { ++testingChanges; });

    router->removeTunnel();
    EXPECT_FALSE(router->isTesting());
    EXPECT_EQ(testingChanges, 1);
    advance(ConnectionRouter::testHandshakeTimeout);
    EXPECT_EQ(router->testOutcome(), std::nullopt);
    EXPECT_FALSE(router->isTesting());

    router->testNow();
    EXPECT_TRUE(router->isTesting());
    advance(ConnectionRouter::testHandshakeTimeout);
    EXPECT_FALSE(router->isTesting());
    EXPECT_EQ(router->testOutcome(), TunnelTestOutcome::noHandshake(QStringLiteral("der Gegenstelle")));
}

} // namespace
