#pragma once

#include "Media/Audio/TalkbackTarget.h"
#include "Models/NetworkKind.h"
#include "Services/Tunnel/Common/ProtectRoute.h"
#include "Services/Tunnel/Policy/DirectReachability.h"
#include "Services/Tunnel/Policy/RouteHysteresis.h"
#include "Services/Tunnel/Router/TunnelTestOutcome.h"
#include "Services/Tunnel/Router/WebhookRoute.h"
#include "Services/Tunnel/Store/TunnelImporter.h"
#include "Services/Tunnel/Store/TunnelRecord.h"

#include "AppCore/Date.h"
#include "DurududOzo/Backoff.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct NetworkPath;
class RouterTunnel;
class Timers;

// Decides for the whole application whether the console is reached
// directly or through the tunnel, keeps that decision as the one route in
// force, and turns addresses into ones that work on it. Lives on the main
// thread.
//
// It looks at the route when it starts, when the network changes, after
// wake, when the console connection is lost, when a console or tunnel
// setting changes, every five minutes while it uses the tunnel in
// automatic mode, and again after a failure with a growing delay. A switch
// in automatic mode waits for a second agreeing look 3 s later. Observers
// connect to `routeDidChange()`, emitted after every change of the route
// and whenever connections must move to a new forward; the console session
// reconnects on it.
//
// Built without an environment it is the direct route for good and never
// evaluates anything (tests of its callers use that).
//
// Longer than a class should be, for a reason: the route in force is the
// one state all of it reads and changes. The address answers (stream, API,
// webhook, talkback) depend on the route and on the forwards of the same
// tunnel; "Jetzt testen" starts that tunnel and, on the direct route, stops
// it again; importing or removing a configuration stops it, ends a running
// test and looks at the route again; every look drops the answers of an
// older one (its token). Apart, each piece would need the route, the tunnel
// and those tokens handed across. The rules it applies are helpers of
// their own: RouteDecision, RouteHysteresis and DirectReachability (Policy),
// ForwardURL (Forwards), TunnelPath and TunnelTestOutcome (Router), Backoff.
class ConnectionRouter : public QObject {
    Q_OBJECT

public:
    using StreamURLCompletion = std::function<void(std::optional<QString>)>;
    using WebhookCompletion = std::function<void(std::optional<WebhookRoute>)>;
    // Where talkback audio goes, or the German text shown when it cannot go
    // on the current route.
    using TalkbackRouting = std::variant<TalkbackTarget, QString>;
    using TalkbackCompletion = std::function<void(TalkbackRouting)>;
    // The certificate fingerprint `host` presents, read with a keyless
    // request; none when nothing answered in time.
    using ProbeCompletion = std::function<void(std::optional<QString>)>;
    using Prober =
        std::function<void(const QString& host, double timeoutSeconds, QObject* context, ProbeCompletion done)>;

    struct Environment {
        // The console address as entered, its pinned fingerprint (none:
        // nothing pinned), and whether a console is configured at all.
        std::function<QString()> consoleHost;
        std::function<std::optional<QString>()> pinnedFingerprint;
        std::function<bool()> isConsoleConfigured;
        std::function<TunnelRecord()> tunnelRecord;
        RouterTunnel& tunnel;
        Timers& timers;
        Prober probe;
        // Makes the console session rebuild its client now.
        std::function<void()> reconnectSession;
        // Checks, validates and stores an imported configuration (the
        // importer); answers later while the context exists.
        std::function<void(const QByteArray& data, const QString& fileName, QObject* context,
                           TunnelImporter::Completion done)>
            importConfiguration;
        // Deletes the stored configuration; the tunnel mode stays.
        std::function<void()> removeConfiguration;
    };

    static constexpr double confirmDelay = 3;
    static constexpr double recheckInterval = 300;
    static constexpr double probeTimeout = 3;
    static constexpr double failureThrottle = 30;
    static constexpr double testHandshakeTimeout = 10;
    static constexpr double testProbeTimeout = 5;

    explicit ConnectionRouter(QObject* parent = nullptr);
    ConnectionRouter(Environment environment, QObject* parent = nullptr);
    ~ConnectionRouter() override;

    // The keyless fingerprint probe of the console client.
    static Prober consoleProbe();
    // The text shown when talkback's forward through the tunnel fails.
    static QString forwardFailed();

    ProtectRoute route() const { return m_route; }
    // Set while neither path has been found to reach the console: the
    // failure text, "Konsole weder direkt noch über den Tunnel erreichbar
    // (<reason>).". Whether the console is reached directly after all (the
    // direct path is not looked at in the mode "Immer", and the console
    // session keeps trying it) only its connection tells: a person reads
    // TunnelText::routeProblem of `tunnelFailure`.
    const std::optional<QString>& problem() const { return m_problem; }
    // The reason inside `problem`: the tunnel's own start error (or "Tunnel
    // startet nicht"), "ungültige Konsolenadresse", or the console not
    // answering through the tunnel.
    const std::optional<QString>& tunnelFailure() const { return m_tunnelFailure; }
    bool isRouteSettled() const { return m_routeSettled; }
    bool isTesting() const { return m_testing; }
    const std::optional<TunnelTestOutcome>& testOutcome() const { return m_testOutcome; }

    // Begins routing; later calls do nothing.
    void start();
    // The network path changed (every report, duplicates included).
    void pathChanged(const NetworkPath& path);
    // The computer woke from sleep.
    void didWake();
    // The settings changed: the tunnel mode, a tunnel imported or removed
    // (`newConsole` false), or a console just set up (`newConsole` true:
    // the next look switches at once).
    void settingsChanged(bool newConsole);
    // After a tunnel configuration was imported or removed: reconnects the
    // console session when the rule for unconfirmed certificates changed.
    void trustRuleMayHaveChanged(bool hadTunnel);

    // The address a player should open for `address`: unchanged on the
    // direct route, a loopback forward on the tunnel route, none when no
    // forward can be made. Always completes later on the main thread, and
    // only while `context` still exists.
    virtual void playableStreamURL(const QString& address, QObject* context, StreamURLCompletion completion);
    // The same address when the current route plays it as it is (the direct
    // route), known without waiting; none when only `playableStreamURL` can
    // tell.
    virtual std::optional<QString> immediateStreamURL(const QString& address) const;

    // The host (and port) the console API is reached at for the configured
    // console address: the address itself on the direct route, a loopback
    // forward on the tunnel route, none when there is no forward yet.
    virtual std::optional<QString> apiHost(const QString& configuredHost);

    // Where a webhook request for `address` goes: unchanged on the direct
    // route; rewritten to a local forward, with the host it had before,
    // when it must go through the tunnel; none when it may not or cannot be
    // reached on the current route. `writtenAddress` is the address as the
    // user wrote it, which decides (the parsed form has numeric hosts
    // rewritten). Always completes later on the main thread, and only while
    // `context` still exists.
    virtual void webhookURL(const QUrl& address, const QString& writtenAddress, QObject* context,
                            WebhookCompletion completion);

    // Where talkback audio for `target` goes: unchanged on the direct
    // route; on the tunnel route the tunnel's UDP forward (host 127.0.0.1,
    // codec and rate kept), freed for this session's first datagram. The
    // text of TunnelRouteError::talkbackNotRouted when the camera lies
    // outside the tunnel, of a network error when no forward can be made.
    // Always completes later on the main thread, and only while `context`
    // still exists.
    virtual void talkbackTarget(const TalkbackTarget& target, QObject* context, TalkbackCompletion completion);
    // The API host for an address the user is entering (maybe not saved
    // yet): the address itself when it is to be reached directly, a
    // loopback forward (opened when needed) on the tunnel route, none when
    // neither works. Completes later while `context` exists.
    void resolveAPIHost(const QString& address, QObject* context, StreamURLCompletion completion);

    // "Jetzt testen": starts the tunnel, waits for the handshake and reads
    // the console's certificate through the forward, without any key. The
    // result lands in `testOutcome()`; a test from home leaves no tunnel
    // running.
    void testNow();

    // Imports a picked or dropped configuration file (`fileName` its last
    // path component). On success the old tunnel is stopped and the route
    // looked at again. Answers the importer's result later while `context`
    // exists; a failure changes nothing.
    void importTunnel(const QByteArray& data, const QString& fileName, QObject* context,
                      TunnelImporter::Completion done);
    // The same for pasted text, stored as TunnelImporter::pastedFileName.
    void importTunnel(const QString& text, QObject* context, TunnelImporter::Completion done);
    // Deletes the stored configuration, ends a test that is running (it
    // leaves no result), stops the tunnel and looks at the route again.
    void removeTunnel();

    // The console's event connection just failed; the router may look at
    // the route again. Returns at once.
    virtual void noteConnectionFailure();

signals:
    void routeDidChange();
    void routeSettledChanged();
    void problemChanged();
    void testingChanged();
    void testOutcomeChanged();

protected:
    // Takes `route`; announced only when it differs.
    void setRoute(ProtectRoute route);

private:
    void scheduleEvaluation(const QString& reason, double delay);
    void evaluate(const QString& reason, quint64 token);
    void decided(const QString& reason, quint64 token, const QString& host, const TunnelRecord& record,
                 DirectReachability reachability);
    void apply(ProtectRoute route, quint64 token);
    void applyTunnel(quint64 token);
    void changeRoute(ProtectRoute route);
    void scheduleRecheck();
    void bothPathsFailed(const QString& reason);
    void setSettled(bool settled);
    // Sets `tunnelFailure` and the problem it makes; none clears both.
    void setProblem(std::optional<QString> tunnelFailure);
    bool isCurrent(quint64 token) const { return token == m_pendingToken; }
    void finishTest(TunnelTestOutcome outcome);
    // Ends a running test without a result; its late answers are dropped.
    void endTest();
    void setTestOutcome(std::optional<TunnelTestOutcome> outcome);

    std::optional<Environment> m_env;
    ProtectRoute m_route = ProtectRoute::direct;
    bool m_testing = false;
    // Raised by every test and by ending one: the test an answer belongs to.
    quint64 m_testToken = 0;
    std::optional<QString> m_problem;
    std::optional<QString> m_tunnelFailure;
    std::optional<TunnelTestOutcome> m_testOutcome;
    bool m_routeSettled = false;

    bool m_started = false;
    std::shared_ptr<NetworkKind> m_networkKind = std::make_shared<NetworkKind>(NetworkKind::other);
    std::optional<QString> m_lastPathSignature;
    quint64 m_pendingToken = 0;
    quint64 m_recheckToken = 0;
    std::optional<QString> m_evaluatedHost;
    std::optional<Date> m_lastFailureEvaluation;
    RouteHysteresis m_hysteresis{2};
    bool m_consoleIsNew = false;
    Backoff m_failureBackoff{30, 300};
};
