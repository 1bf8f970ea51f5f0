/*
 * Keeps the route in force and answers address questions against it. A look runs from
 * scheduleEvaluation through evaluate and decided to apply, which goes direct at once or lets
 * applyTunnel first open the tunnel and the console's forward. Tokens tie each asynchronous answer
 * to its request: m_pendingToken for looks, m_recheckToken for the periodic timer, m_testToken for
 * tests. The address functions read m_route when asked and check it again once a forward's port
 * arrives, because the route can change while they wait. The test and the import and removal of a
 * configuration share the same tunnel.
 */
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include "Models/NetworkPath.h"
#include "Platform/Timers.h"
#include "Services/Tunnel/Common/RouterTunnel.h"
#include "Services/Tunnel/Forwards/ForwardURL.h"
#include "Services/Tunnel/Policy/RouteDecision.h"
#include "Services/Tunnel/Policy/TunnelRouteError.h"
#include "Services/Tunnel/Policy/TunnelText.h"
#include "Services/Tunnel/Router/TunnelPath.h"

#include "Media/Audio/TalkbackError.h"

#include "DurududOzo/ProtectClient.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcRouter, "nevrel.route")

void log(const QString& line)
{
    // Without noquote, QDebug would put quotation marks around the string and escape characters in
    // it.
    qCInfo(lcRouter).noquote() << line;
}

template <typename Completion, typename Value>
void answerLater(QObject* context, Completion completion, Value value)
{
    // The queued call runs on a later pass of the event loop, so a caller never gets its answer
    // before its own call has returned. Qt drops the call when the context is destroyed first.
    QMetaObject::invokeMethod(
        context, [completion = std::move(completion), value = std::move(value)] { completion(value); },
        Qt::QueuedConnection);
}

} // namespace

ConnectionRouter::ConnectionRouter(QObject* parent)
    : QObject(parent)
{
}

// The environment holds the tunnel and the timers by reference, so both must outlive the router.
ConnectionRouter::ConnectionRouter(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
}

ConnectionRouter::~ConnectionRouter() = default;

ConnectionRouter::Prober ConnectionRouter::consoleProbe()
{
    return [](const QString& host, double timeoutSeconds, QObject* context, ProbeCompletion done) {
        ProtectClient::probeFingerprint(
            host, context,
            [done = std::move(done)](ProtectResult<QString> result) {
                // Every failed request becomes an empty optional, so callers cannot tell a timeout
                // from a refused connection.
                done(result.ok() ? std::optional<QString>(result.value()) : std::nullopt);
            },
            timeoutSeconds);
    };
}

void ConnectionRouter::start()
{
    if (m_started || !m_env)
        return;
    // Set before the first look is requested, because scheduleEvaluation ignores requests while
    // this is false.
    m_started = true;
    // Shared, so the tunnel may ask after the router has gone.
    m_env->tunnel.setNetworkKind([kind = m_networkKind] { return *kind; });
    scheduleEvaluation(QStringLiteral("Start"), 0);
}

void ConnectionRouter::pathChanged(const NetworkPath& path)
{
    if (!m_env)
        return;
    *m_networkKind = path.kind();
    // The kind above is updated on every report, the steps below run only when the signature
    // differs from the last one.
    const QString signature = path.signature();
    if (!m_lastPathSignature) {
        // The first report after start: start() has already asked for a look.
        m_lastPathSignature = signature;
        return;
    }
    if (*m_lastPathSignature == signature)
        return;
    m_lastPathSignature = signature;
    m_env->tunnel.networkChanged();
    // Evidence gathered on the old network says nothing about the new one, so a half-confirmed
    // switch and the grown retry delay are both dropped. With the 2 s delay a burst of changes
    // gives one look: changes at 0 s and 1.5 s lead to a single look at 3.5 s.
    setSettled(false);
    m_hysteresis.reset();
    m_failureBackoff.reset();
    scheduleEvaluation(QStringLiteral("Netzwerkwechsel"), 2);
}

void ConnectionRouter::didWake()
{
    if (!m_env)
        return;
    // Unlike a network change, waking keeps the hysteresis and the failure delay, so a switch
    // awaiting its second look can still be confirmed by this one.
    m_env->tunnel.didWake();
    setSettled(false);
    scheduleEvaluation(QStringLiteral("Aufwachen"), 2);
}

void ConnectionRouter::settingsChanged(bool newConsole)
{
    // The flag is only ever set here. A second call with false before the next look does not
    // cancel it; decided clears it, or evaluate when no console is configured.
    if (newConsole)
        m_consoleIsNew = true;
    setSettled(false);
    m_hysteresis.reset();
    m_failureBackoff.reset();
    scheduleEvaluation(QStringLiteral("Einstellung geändert"), 0);
}

void ConnectionRouter::trustRuleMayHaveChanged(bool hadTunnel)
{
    if (!m_env)
        return;
    // Both sides use the same current pin, so only the presence of a configuration can make them
    // differ. Replacing one configuration with another gives true and true and causes no
    // reconnect.
    const std::optional<QString> pinned = m_env->pinnedFingerprint();
    const bool before = RouteDecision::requiresConfirmedPin(hadTunnel, pinned);
    const bool now = RouteDecision::requiresConfirmedPin(m_env->tunnelRecord().hasConfiguration(), pinned);
    if (before != now && m_env->reconnectSession)
        m_env->reconnectSession();
}

void ConnectionRouter::noteConnectionFailure()
{
    // While a problem is set, a retry with a growing delay is already under way, and a look from
    // here would replace it and defeat that delay. m_started also implies m_env, which is read
    // below without a check.
    if (!m_started || m_problem)
        return;
    const Date now = m_env->timers.now();
    // Only accepted failures move the time stamp. After one at 0 s, failures at 10 s and 30 s are
    // ignored and one at 31 s is looked at, so a steady stream of failures cannot put the look off
    // forever.
    if (m_lastFailureEvaluation && now.secondsSince(*m_lastFailureEvaluation) <= failureThrottle)
        return;
    m_lastFailureEvaluation = now;
    scheduleEvaluation(QStringLiteral("Verbindung verloren"), 0);
}

void ConnectionRouter::scheduleEvaluation(const QString& reason, double delay)
{
    if (!m_started)
        return;
    // A newer request replaces the pending one, and an evaluation under way
    // for the old token stops at its next check.
    const quint64 token = ++m_pendingToken;
    m_env->timers.after(std::max(0.0, delay), this, [this, reason, token] {
        if (isCurrent(token))
            evaluate(reason, token);
    });
}

void ConnectionRouter::evaluate(const QString& reason, quint64 token)
{
    const QString host = m_env->consoleHost();
    // Noted before anything can return, so that apiHost stops asking for a look at this address.
    m_evaluatedHost = host;
    if (!m_env->isConsoleConfigured()) {
        m_consoleIsNew = false;
        m_hysteresis.reset();
        apply(ProtectRoute::direct, token);
        return;
    }
    const TunnelRecord record = m_env->tunnelRecord();
    if (!RouteDecision::needsProbe(record.mode, record.hasConfiguration())) {
        // No look at the direct path is needed here, so `console` stands in for a probe result.
        // The log line in decided prints it too, though nothing was measured.
        decided(reason, token, host, record, DirectReachability::console);
        return;
    }
    // The probe answers only while this router exists (its context).
    m_env->probe(host, probeTimeout, this, [this, reason, token, host, record](std::optional<QString> presented) {
        decided(reason, token, host, record, DirectReachabilities::from(presented, m_env->pinnedFingerprint()));
    });
}

void ConnectionRouter::decided(const QString& reason, quint64 token, const QString& host, const TunnelRecord& record,
                               DirectReachability reachability)
{
    // Up to 3 s may have passed in the probe. An answer for a replaced request or for a former
    // console address must not move the route.
    if (!isCurrent(token) || m_env->consoleHost() != host)
        return;
    const bool consoleIsNew = m_consoleIsNew;
    // Taken only after the check above, so a look that was replaced on the way leaves the flag for
    // its successor.
    m_consoleIsNew = false;
    const bool hasTunnel = record.hasConfiguration();
    const ProtectRoute route = RouteDecision::decide(record.mode, hasTunnel, reachability);
    log(QStringLiteral("Route (%1): %2, direkt: %3")
            .arg(reason, QLatin1String(protectRouteName(route)),
                 QLatin1String(DirectReachabilities::name(reachability))));

    // These cases switch without a second look. The last one, a result equal to the current route,
    // also resets the hysteresis, so two differing looks with an agreeing one between them do not
    // add up to a switch.
    if (!hasTunnel || record.mode != TunnelMode::automatic || consoleIsNew || route == m_route) {
        m_hysteresis.reset();
        apply(route, token);
        return;
    }
    // In automatic mode on the direct route, a first look that says tunnel yields nothing here,
    // and another is scheduled 3 s later. If that one also says tunnel the switch is made; if it
    // says direct, the branch above clears the count.
    const std::optional<ProtectRoute> confirmed = m_hysteresis.feed(route, m_route);
    if (!confirmed) {
        log(QStringLiteral("Route: %1 erst nach zweiter Prüfung").arg(QLatin1String(protectRouteName(route))));
        setSettled(false);
        scheduleEvaluation(QStringLiteral("Bestätigung"), confirmDelay);
        return;
    }
    apply(*confirmed, token);
}

void ConnectionRouter::apply(ProtectRoute route, quint64 token)
{
    if (route == ProtectRoute::tunnel) {
        applyTunnel(token);
        return;
    }
    // The direct route is taken without waiting for anything, so an earlier tunnel failure and its
    // grown delay end here.
    setProblem(std::nullopt);
    m_failureBackoff.reset();
    if (m_route != ProtectRoute::direct)
        changeRoute(ProtectRoute::direct);
    // A running tunnel test keeps its tunnel.
    if (!m_testing)
        m_env->tunnel.stop();
    setSettled(true);
    scheduleRecheck();
}

void ConnectionRouter::applyTunnel(quint64 token)
{
    RouterTunnel& tunnel = m_env->tunnel;
    // Read before start, which changes it. The value decides at the end whether existing
    // connections must move.
    const bool wasStarted = tunnel.isStarted();
    // Answers come only while this router exists (their context).
    tunnel.start(this, [this, token, wasStarted](bool ok) {
        if (!isCurrent(token))
            return;
        RouterTunnel& controller = m_env->tunnel;
        if (!ok) {
            // The tunnel's message is used only in the state `failed`; otherwise a general text
            // stands in for it.
            const TunnelRunState& state = controller.state();
            bothPathsFailed(state.kind == TunnelRunState::Kind::failed ? state.message
                                                                       : QStringLiteral("Tunnel startet nicht"));
            return;
        }
        const QString host = m_env->consoleHost();
        const std::optional<ForwardTarget> target = ForwardURL::apiTarget(host);
        if (!target) {
            bothPathsFailed(QStringLiteral("ungültige Konsolenadresse"));
            return;
        }
        // Asked before localPort, which may open the forward and so hide that it is new.
        const bool forwardIsNew = !controller.cachedLocalPort(*target).has_value();
        const QString targetHost = target->host();
        controller.localPort(
            *target, this, [this, token, wasStarted, forwardIsNew, host, targetHost](std::optional<int> port) {
                if (!isCurrent(token))
                    return;
                if (!port) {
                    bothPathsFailed(QStringLiteral("Konsole %1 ist über den Tunnel nicht erreichbar").arg(targetHost));
                    return;
                }
                // The forward leads to the address read before the wait. If the console was
                // changed meanwhile, the route must not be announced on the strength of the old
                // one.
                if (m_env->consoleHost() != host)
                    return;
                setProblem(std::nullopt);
                // m_route becomes `tunnel` only from here on, when the forward's port is known, so
                // listeners that react to the signal by calling apiHost find it cached. On a
                // periodic look with the tunnel running and the forward known, none of the three
                // conditions below holds and connections stay untouched.
                m_failureBackoff.reset();
                // Connections must move to the forward when the tunnel or the
                // console's forward is new, even on the same route.
                if (m_route != ProtectRoute::tunnel || !wasStarted || forwardIsNew)
                    changeRoute(ProtectRoute::tunnel);
                setSettled(true);
                scheduleRecheck();
            });
    });
}

void ConnectionRouter::setRoute(ProtectRoute route)
{
    if (route == m_route)
        return;
    m_route = route;
    emit routeDidChange();
}

void ConnectionRouter::changeRoute(ProtectRoute route)
{
    // Emits even when the route is the same, unlike setRoute, because a new forward on the tunnel
    // route also requires a reconnect.
    m_route = route;
    log(route == ProtectRoute::tunnel ? QStringLiteral("Route jetzt: Tunnel") : QStringLiteral("Route jetzt: direkt"));
    // The console session reconnects on this and asks for the API host again.
    emit routeDidChange();
}

void ConnectionRouter::scheduleRecheck()
{
    // Raised before the early return, so an older timer is void even when no new one follows.
    // Having its own token, a recheck does not cancel a pending look until its 300 s are over.
    const quint64 token = ++m_recheckToken;
    if (m_route != ProtectRoute::tunnel || m_env->tunnelRecord().mode != TunnelMode::automatic)
        return;
    m_env->timers.after(recheckInterval, this, [this, token] {
        if (token == m_recheckToken)
            scheduleEvaluation(QStringLiteral("Regelmäßige Prüfung"), 0);
    });
}

void ConnectionRouter::bothPathsFailed(const QString& reason)
{
    // The route falls back to direct and the tunnel is stopped unless a test is using it. Since
    // m_route is then direct, an automatic retry that picks the tunnel again needs two agreeing
    // looks, as any other switch does.
    const double delay = m_failureBackoff.next();
    setProblem(reason);
    setSettled(false);
    log(QStringLiteral("Route: kein Weg zur Konsole – %1; neuer Versuch in %2 s")
            .arg(reason)
            .arg(static_cast<qint64>(std::llround(delay))));
    m_hysteresis.reset();
    // Voids the periodic timer; the retry scheduled at the end takes over its job.
    ++m_recheckToken;
    if (!m_testing && m_env->tunnel.isStarted())
        m_env->tunnel.stop();
    if (m_route != ProtectRoute::direct)
        changeRoute(ProtectRoute::direct);
    scheduleEvaluation(QStringLiteral("Neuer Versuch"), delay);
}

void ConnectionRouter::setSettled(bool settled)
{
    if (settled == m_routeSettled)
        return;
    m_routeSettled = settled;
    emit routeSettledChanged();
}

void ConnectionRouter::setProblem(std::optional<QString> tunnelFailure)
{
    if (tunnelFailure == m_tunnelFailure)
        return;
    // Built before the argument is moved away on the next line. Both fields are set before the
    // signal, so a listener reads a matching pair. The false fits the router's view that neither
    // path works.
    m_problem = tunnelFailure ? std::optional(TunnelText::routeProblem(*tunnelFailure, false)) : std::nullopt;
    m_tunnelFailure = std::move(tunnelFailure);
    emit problemChanged();
}

// Address services.

std::optional<QString> ConnectionRouter::apiHost(const QString& configuredHost)
{
    // Catches a console address that was changed without a call to settingsChanged. Before the
    // first look m_evaluatedHost is empty and therefore differs as well, but until start the
    // request is ignored.
    if (m_env && configuredHost == m_env->consoleHost() && m_evaluatedHost != configuredHost)
        scheduleEvaluation(QStringLiteral("Konsole geändert"), 0);
    if (m_route == ProtectRoute::direct || !m_env)
        return configuredHost;
    const std::optional<ForwardTarget> target = ForwardURL::apiTarget(configuredHost);
    if (!target)
        return std::nullopt;
    // This answer is synchronous, so it can only use a forward that already exists and never opens
    // one.
    const std::optional<int> port = m_env->tunnel.cachedLocalPort(*target);
    if (!port)
        return std::nullopt;
    return ForwardURL::localHost(*port);
}

std::optional<QString> ConnectionRouter::immediateStreamURL(const QString& address) const
{
    if (m_route == ProtectRoute::direct || !m_env)
        return address;
    return std::nullopt;
}

void ConnectionRouter::playableStreamURL(const QString& address, QObject* context, StreamURLCompletion completion)
{
    // Without a context or a completion nobody can be answered, so nothing is started.
    if (!context || !completion)
        return;
    if (const std::optional<QString> direct = immediateStreamURL(address)) {
        // The address is known at once but still goes through the queue, which keeps the promise
        // that the completion runs later.
        answerLater(context, std::move(completion), direct);
        return;
    }
    auto unreachable = [](QObject* receiver, StreamURLCompletion answer) {
        log(QStringLiteral("VLC: Stream unterwegs nicht über den Tunnel erreichbar"));
        answerLater(receiver, std::move(answer), std::optional<QString>());
    };
    const std::optional<ForwardTarget> target = ForwardURL::streamTarget(address);
    if (!target) {
        unreachable(context, std::move(completion));
        return;
    }
    // The tunnel gets the router as context, so the answer is dropped if the router goes. The
    // guard covers the other case, a caller that was destroyed while the forward was being opened.
    QPointer<QObject> guard(context);
    m_env->tunnel.localPort(*target, this,
                            [this, guard, address, unreachable, completion](std::optional<int> port) mutable {
                                if (!guard)
                                    return;
                                std::optional<QString> url;
                                // If the route went back to direct during the wait, the port may
                                // belong to a stopped tunnel, so the caller is told there is no
                                // address instead.
                                if (port && m_route == ProtectRoute::tunnel)
                                    url = ForwardURL::rewrite(address, *port);
                                if (!url) {
                                    unreachable(guard, std::move(completion));
                                    return;
                                }
                                completion(url);
                            });
}

void ConnectionRouter::webhookURL(const QUrl& address, const QString& writtenAddress, QObject* context,
                                  WebhookCompletion completion)
{
    if (!context || !completion)
        return;
    if (!m_env) {
        answerLater(context, std::move(completion), std::optional<WebhookRoute>(WebhookRoute{address, std::nullopt}));
        return;
    }
    const TunnelRecord record = m_env->tunnelRecord();
    // A record without a summary counts as an empty list of allowed addresses.
    const QStringList allowedIPs = record.summary ? record.summary->allowedIPs : QStringList();
    // Judged as the user wrote it: the parsed address has numeric host forms
    // ("010.0.0.1", one decimal integer) already turned into other addresses.
    const QString written = writtenAddress.trimmed();
    // An empty written address falls back to the parsed one.
    const TunnelPath::Webhook path =
        TunnelPath::webhook(written.isEmpty() ? address.toString() : written, m_route, allowedIPs);
    switch (path.kind) {
    case TunnelPath::Webhook::Kind::direct:
        answerLater(context, std::move(completion), std::optional<WebhookRoute>(WebhookRoute{address, std::nullopt}));
        return;
    case TunnelPath::Webhook::Kind::refuse:
        answerLater(context, std::move(completion), std::optional<WebhookRoute>());
        return;
    case TunnelPath::Webhook::Kind::forward:
        break;
    }
    // Only the kind `forward` gets this far, and its target is read unchecked, so
    // TunnelPath::webhook must set one for that kind.
    const ForwardTarget target = *path.target;
    QPointer<QObject> guard(context);
    m_env->tunnel.localPort(target, this, [this, guard, address, target, completion](std::optional<int> port) {
        if (!guard)
            return;
        // Stays empty, meaning not reachable, when there is no port, the route has changed or the
        // address cannot be rewritten. On success the original host travels along, since the
        // rewritten URL names the local forward.
        std::optional<WebhookRoute> route;
        if (port && m_route == ProtectRoute::tunnel) {
            if (const std::optional<QUrl> url = TunnelPath::rewrite(address, *port))
                route = WebhookRoute{*url, target.host()};
        }
        completion(route);
    });
}

void ConnectionRouter::talkbackTarget(const TalkbackTarget& target, QObject* context, TalkbackCompletion completion)
{
    if (!context || !completion)
        return;
    if (!m_env) {
        answerLater(context, std::move(completion), TalkbackRouting(target));
        return;
    }
    const TunnelRecord record = m_env->tunnelRecord();
    const QStringList allowedIPs = record.summary ? record.summary->allowedIPs : QStringList();
    const TunnelPath::Talkback path = TunnelPath::talkback(target.host, target.port, m_route, allowedIPs);
    switch (path.kind) {
    case TunnelPath::Talkback::Kind::direct:
        answerLater(context, std::move(completion), TalkbackRouting(target));
        return;
    case TunnelPath::Talkback::Kind::notRouted:
        answerLater(context, std::move(completion),
                    TalkbackRouting(TunnelRouteError{TunnelRouteError::Kind::talkbackNotRouted}.errorDescription()));
        return;
    case TunnelPath::Talkback::Kind::forward:
        break;
    }
    QPointer<QObject> guard(context);
    m_env->tunnel.localUDPPort(path.ip, path.port, this, [this, guard, target, completion](std::optional<int> port) {
        if (!guard)
            return;
        // The range check protects the cast to 16 bits below, which would silently turn 70000 into
        // 4464.
        if (!port || m_route != ProtectRoute::tunnel || *port < 1 || *port > 65535) {
            completion(forwardFailed());
            return;
        }
        // The forward takes the first datagram of this session as its sender.
        const TalkbackTarget routed{QStringLiteral("127.0.0.1"), static_cast<quint16>(*port), target.codec,
                                    target.sampleRate};
        // The completion waits for the release. Audio sent earlier could reach the forward while
        // it still belongs to the previous sender.
        m_env->tunnel.releaseUDPForward(*port, this, [guard, routed, completion] {
            if (guard)
                completion(routed);
        });
    });
}

QString ConnectionRouter::forwardFailed()
{
    return TalkbackError::network(QStringLiteral("Weiterleitung durch den Tunnel fehlgeschlagen")).errorDescription();
}

void ConnectionRouter::resolveAPIHost(const QString& address, QObject* context, StreamURLCompletion completion)
{
    if (!context || !completion)
        return;
    if (!m_env) {
        answerLater(context, std::move(completion), std::optional<QString>(address));
        return;
    }
    // Both addresses are compared in canonical form, so different spellings of one host match. An
    // address without a canonical form never counts as the configured console.
    const std::optional<QString> canonical = ProtectClient::canonicalHost(address);
    const std::optional<QString> configured = ProtectClient::canonicalHost(m_env->consoleHost());
    const bool isConfiguredHost = canonical && configured && *canonical == *configured;
    const TunnelRecord record = m_env->tunnelRecord();
    QPointer<QObject> guard(context);

    auto resolve = [this, guard, address, completion](ProtectRoute route) {
        if (route == ProtectRoute::direct) {
            completion(address);
            return;
        }
        const std::optional<ForwardTarget> target = ForwardURL::apiTarget(address);
        // A new address may use the tunnel only while the router itself is on that route; this
        // function opens forwards but never starts the tunnel.
        if (m_route != ProtectRoute::tunnel || !target) {
            completion(std::nullopt);
            return;
        }
        m_env->tunnel.localPort(*target, this, [this, guard, completion](std::optional<int> port) {
            if (!guard)
                return;
            completion(port && m_route == ProtectRoute::tunnel ? std::optional<QString>(ForwardURL::localHost(*port))
                                                               : std::nullopt);
        });
    };
    auto decide = [this, guard, isConfiguredHost, record, resolve](bool answered) {
        if (!guard)
            return;
        if (isConfiguredHost) {
            // The saved console follows the route in force at this moment; only other addresses
            // are decided on their own.
            resolve(m_route);
            return;
        }
        const ProtectRoute route =
            RouteDecision::decideCandidate(record.mode, record.hasConfiguration(), false, m_route, answered);
        log(QStringLiteral("Route für neue Adresse: %1, direkt erreichbar: %2")
                .arg(QLatin1String(protectRouteName(route)),
                     answered ? QStringLiteral("true") : QStringLiteral("false")));
        resolve(route);
    };
    if (RouteDecision::needsCandidateProbe(record.mode, record.hasConfiguration(), isConfiguredHost)) {
        // Only whether something answered matters here. The fingerprint is not compared with the
        // pin, which belongs to the saved console.
        m_env->probe(address, probeTimeout, this,
                     [decide](std::optional<QString> presented) { decide(presented.has_value()); });
    } else {
        // With no probe to wait for, the zero timer still makes the answer come later, and false
        // stands for the direct path not having been looked at.
        m_env->timers.after(0, this, [decide] { decide(false); });
    }
}

void ConnectionRouter::testNow()
{
    if (!m_env || m_testing)
        return;
    // From here on apply and bothPathsFailed leave the tunnel running, so a look at the route
    // during the test does not pull it away.
    m_testing = true;
    // Answers of a test that was ended meanwhile are dropped.
    const quint64 test = ++m_testToken;
    setTestOutcome(std::nullopt);
    emit testingChanged();
    const std::optional<ForwardTarget> target = ForwardURL::apiTarget(m_env->consoleHost());
    if (!target) {
        finishTest(TunnelTestOutcome::noConsole());
        return;
    }
    const ForwardTarget console = *target;
    RouterTunnel& tunnel = m_env->tunnel;
    // The steps run in a chain: start, handshake within 10 s, forward to the console, probe within
    // 5 s. Each compares the test token and not the look's token, so a new look does not end the
    // test. The first step that fails decides the outcome.
    tunnel.start(this, [this, test, console](bool started) {
        if (test != m_testToken)
            return;
        RouterTunnel& controller = m_env->tunnel;
        if (!started) {
            const TunnelRunState& state = controller.state();
            finishTest(TunnelTestOutcome::startFailed(
                state.kind == TunnelRunState::Kind::failed ? state.message : QStringLiteral("unbekannter Fehler")));
            return;
        }
        controller.waitForHandshake(testHandshakeTimeout, this, [this, test, console](bool handshake) {
            if (test != m_testToken)
                return;
            if (!handshake) {
                const TunnelRecord record = m_env->tunnelRecord();
                finishTest(TunnelTestOutcome::noHandshake(record.summary ? record.summary->endpoint
                                                                         : QStringLiteral("der Gegenstelle")));
                return;
            }
            m_env->tunnel.localPort(console, this, [this, test, console](std::optional<int> port) {
                if (test != m_testToken)
                    return;
                if (!port) {
                    finishTest(TunnelTestOutcome::consoleSilent(console.host()));
                    return;
                }
                // The probe carries no key; the pin decides whether it is
                // our console.
                m_env->probe(ForwardURL::localHost(*port), testProbeTimeout, this,
                             [this, test, console](std::optional<QString> presented) {
                                 if (test != m_testToken)
                                     return;
                                 if (!presented) {
                                     finishTest(TunnelTestOutcome::consoleSilent(console.host()));
                                     return;
                                 }
                                 const DirectReachability found =
                                     DirectReachabilities::from(presented, m_env->pinnedFingerprint());
                                 // Any reachability other than `console` is reported as another
                                 // device; silence was already handled above.
                                 finishTest(found == DirectReachability::console ? TunnelTestOutcome::ok()
                                                                                 : TunnelTestOutcome::otherDevice());
                             });
            });
        });
    });
}

void ConnectionRouter::finishTest(TunnelTestOutcome outcome)
{
    // Cleared first, so a listener to the outcome signal already sees the test as over. Stopping
    // the tunnel below makes up for the stop that apply skipped during the test; on the tunnel
    // route it stays, as connections use it.
    m_testing = false;
    setTestOutcome(std::move(outcome));
    // A test from home leaves no tunnel running.
    if (m_route == ProtectRoute::direct)
        m_env->tunnel.stop();
    emit testingChanged();
}

void ConnectionRouter::endTest()
{
    // Raised even when no test runs, which is harmless. The tunnel is left alone here;
    // removeTunnel stops it itself.
    ++m_testToken;
    if (!m_testing)
        return;
    m_testing = false;
    emit testingChanged();
}

void ConnectionRouter::setTestOutcome(std::optional<TunnelTestOutcome> outcome)
{
    if (outcome == m_testOutcome)
        return;
    m_testOutcome = std::move(outcome);
    emit testOutcomeChanged();
}

// Tunnel actions.

void ConnectionRouter::importTunnel(const QByteArray& data, const QString& fileName, QObject* context,
                                    TunnelImporter::Completion done)
{
    if (!context || !done)
        return;
    if (!m_env || !m_env->importConfiguration) {
        answerLater(context, std::move(done), TunnelImporter::Result(TunnelImporter::Failure::keychain()));
        return;
    }
    // Read before the import stores the new configuration, as trustRuleMayHaveChanged needs the
    // earlier state for comparison.
    const bool hadTunnel = m_env->tunnelRecord().hasConfiguration();
    QPointer<QObject> guard(context);
    // The router finishes the import even when the asking page is gone.
    m_env->importConfiguration(data, fileName, this, [this, guard, hadTunnel, done](TunnelImporter::Result result) {
        if (std::holds_alternative<TunnelImporter::Outcome>(result)) {
            // The running tunnel still has the old configuration.
            m_env->tunnel.stop();
            // Only asks for a look, which runs later from the timer. Because the tunnel was
            // stopped, that look finds it not started and announces the route even if it stays
            // `tunnel`, so connections move to the new forward.
            settingsChanged(false);
            trustRuleMayHaveChanged(hadTunnel);
        }
        if (guard)
            done(std::move(result));
    });
}

void ConnectionRouter::importTunnel(const QString& text, QObject* context, TunnelImporter::Completion done)
{
    // The lambda captures by reference and moves `done` away, so it must be called before
    // importPasted returns, and at most once.
    TunnelImporter::importPasted(text, [&](const QByteArray& data, const QString& fileName) {
        importTunnel(data, fileName, context, std::move(done));
    });
}

void ConnectionRouter::removeTunnel()
{
    if (!m_env)
        return;
    // Read before the deletion, for the same comparison as after an import.
    const bool hadTunnel = m_env->tunnelRecord().hasConfiguration();
    if (m_env->removeConfiguration)
        m_env->removeConfiguration();
    // A test still running tested what is gone: it ends without a result.
    endTest();
    // Also clears the result of a test that had already finished, since it described the removed
    // configuration.
    setTestOutcome(std::nullopt);
    m_env->tunnel.stop();
    settingsChanged(false);
    trustRuleMayHaveChanged(hadTunnel);
}
