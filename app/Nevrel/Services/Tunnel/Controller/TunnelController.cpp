/*
 * Runs the tunnel as a chain of library calls on the bridge queue whose replies come back to this
 * object and change its state. A successful start begins the polling loop; each sample feeds the
 * handshake, the endpoint re-resolution and the received-bytes watch, which in turn set the run
 * state and reset connections. Replies that act on the running tunnel compare the generation they
 * captured with the current one, so those of a stopped tunnel have no effect on its successor. A
 * separate poll token ends the polling loop.
 */
#include "Services/Tunnel/Controller/TunnelController.h"

#include "Platform/Timers.h"
#include "Services/Tunnel/Common/SecretWipe.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Common/TunnelLibrary.h"
#include "Services/Tunnel/Controller/TunnelLibraryCheck.h"
#include "Services/Tunnel/Controller/TunnelReresolveResult.h"
#include "Services/Tunnel/Forwards/TunnelForwards.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcTunnelController, "nevrel.tunnel")

void log(const QString& line)
{
    qCInfo(lcTunnelController).noquote() << line;
}

const QString dash = QString::fromUtf8(" – ");

// Calls `done` later on `context`'s thread while `context` exists.
void answerLater(QObject* context, const std::function<void(bool)>& done, bool value)
{
    if (context && done) {
        QMetaObject::invokeMethod(
            context, [done, value] { done(value); }, Qt::QueuedConnection);
    }
}

// Answers "no port" through the context's event loop, for a controller without an engine.
void noPortLater(QObject* context, RouterTunnel::PortCompletion done)
{
    if (context && done) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
    }
}

} // namespace

// The callers sharing one start. The library's reply holds this object as well as m_startAttempt,
// so stop() can drop the member and the waiters still get their answer, false, when the reply
// arrives.
struct TunnelController::StartAttempt {
    QList<std::pair<QPointer<QObject>, BoolCompletion>> waiters;

    void finish(bool result)
    {
        // Each context is checked right before its call, since an earlier waiter's callback may
        // have destroyed it.
        for (const auto& [context, done] : std::as_const(waiters)) {
            if (context && done) {
                done(result);
            }
        }
        waiters.clear();
    }
};

// Bundles what needs the library, so one null check on m_engine tells whether the controller is
// idle.
struct TunnelController::Engine {
    Engine(TunnelLibrary& library, TunnelBridgeQueue& bridge, TunnelStore& store, Timers& timers)
        : library(library)
        , bridge(bridge)
        , store(store)
        , timers(timers)
        , forwards(library, bridge)
        , check(library, bridge)
    {
    }

    // These four are borrowed and must outlive the controller; queued calls also hold the library
    // by raw pointer.
    TunnelLibrary& library;
    TunnelBridgeQueue& bridge;
    TunnelStore& store;
    Timers& timers;
    TunnelForwards forwards;
    TunnelLibraryCheck check;
};

TunnelController::TunnelController(QObject* parent)
    : QObject(parent)
    , m_reresolve(freshReresolve())
{
}

// m_engine is declared before m_reresolve and so is built first; freshReresolve() relies on that,
// because now() reads the engine's clock.
TunnelController::TunnelController(TunnelLibrary& library, TunnelBridgeQueue& bridge, TunnelStore& store,
                                   Timers& timers, QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<Engine>(library, bridge, store, timers))
    , m_reresolve(freshReresolve())
{
}

TunnelController::~TunnelController() = default;

Date TunnelController::now() const
{
    // Uses the clock of the timers when there is one, so dates and delays come from the same
    // source.
    return m_engine ? m_engine->timers.now() : Date::now();
}

EndpointReresolve TunnelController::freshReresolve() const
{
    // A stall of 180 s leads to the first lookup; the pauses then grow from 60 s to at most 600 s.
    return EndpointReresolve(now(), 180, 60, 600);
}

// Answers true at once if started, joins a start under way, or begins a new one. True means that
// the library started, not that a handshake took place: the state stays `starting` until a sample
// brings one.
void TunnelController::start(QObject* context, BoolCompletion done)
{
    if (m_started) {
        answerLater(context, done, true);
        return;
    }
    if (m_startAttempt) {
        m_startAttempt->waiters.append({context, std::move(done)});
        return;
    }
    // A controller without an engine takes the same path as one without a stored configuration:
    // state failed, answer false.
    std::optional<QString> text = m_engine ? m_engine->store.storedConfig() : std::nullopt;
    if (!text) {
        setState(TunnelRunState::failed(QStringLiteral("Keine WireGuard-Konfiguration gespeichert.")));
        answerLater(context, done, false);
        return;
    }
    // Raised before anything is handed out, so that the forwards and the reply below both carry
    // the number of this start.
    const qint64 generation = ++m_generation;
    m_engine->forwards.setTunnel(false, generation);
    setState(TunnelRunState::starting());
    auto attempt = std::make_shared<StartAttempt>();
    attempt->waiters.append({context, std::move(done)});
    m_startAttempt = attempt;

    TunnelLibrary* library = &m_engine->library;
    m_engine->bridge.run<std::optional<QString>>(
        [library, config = std::move(*text)]() mutable {
            std::optional<QString> error = library->start(config);
            // The lambda is mutable so that it can wipe its own text once the library has
            // returned.
            SecretWipe::wipe(config);
            return error;
        },
        this,
        [this, generation, attempt](const std::optional<QString>& error) {
            // A stop came in between. m_startAttempt is left alone here, because it may already
            // belong to a newer start; only this attempt's waiters are told.
            if (generation != m_generation) {
                attempt->finish(false);
                return;
            }
            m_startAttempt.reset();
            if (error) {
                log(QStringLiteral("Tunnel: Start fehlgeschlagen") + dash + *error);
                setState(TunnelRunState::failed(*error));
                attempt->finish(false);
                return;
            }
            // Set before polling begins, since sample() asks the library for nothing while this is
            // false. The watches start afresh so that no time from an earlier tunnel counts as a
            // stall.
            m_started = true;
            m_engine->forwards.setTunnel(true, m_generation);
            m_liveness = freshLiveness();
            m_reresolve = freshReresolve();
            m_reresolving = false;
            setLastHandshake(std::nullopt);
            startPolling();
            log(QStringLiteral("Tunnel: gestartet"));
            attempt->finish(true);
        });
}

// Raises the generation and the poll token first, so replies still on their way find themselves
// outdated. m_lastHandshake keeps its value until the next successful start clears it.
void TunnelController::stop()
{
    ++m_generation;
    m_startAttempt.reset();
    ++m_pollToken;
    if (m_engine) {
        TunnelLibrary* library = &m_engine->library;
        // Submitted even when m_started is false, because a start may still be under way in the
        // library.
        m_engine->bridge.submit([library] { library->stop(); });
        m_engine->forwards.setTunnel(false, m_generation);
    }
    if (m_started) {
        log(QStringLiteral("Tunnel: gestoppt"));
    }
    m_started = false;
    m_liveness = freshLiveness();
    m_reresolving = false;
    m_socketClosedAt.reset();
    setState(TunnelRunState::stopped());
}

// Asks the library repeatedly until a handshake shows or the time is up. If the tunnel is not
// started, false is given from within this call; a time-out of zero or less gets its false later.
void TunnelController::waitForHandshake(double timeoutSeconds, QObject* context, BoolCompletion done)
{
    if (!context || !done) {
        return;
    }
    if (timeoutSeconds <= 0) {
        answerLater(context, done, false);
        return;
    }
    // The replies are bound to this controller, not to the caller's context, so the context's life
    // is tracked here.
    QPointer<QObject> caller(context);
    auto answer = std::make_shared<BoolCompletion>([caller, done = std::move(done)](bool value) {
        if (caller) {
            done(value);
        }
    });
    askForHandshake(now().addingSeconds(timeoutSeconds), answer);
}

// One round of the wait. The deadline is checked before asking, so a handshake in a reply that
// arrives slightly late still counts as true.
void TunnelController::askForHandshake(Date deadline, std::shared_ptr<BoolCompletion> done)
{
    if (!(now() < deadline) || !m_started) {
        (*done)(false);
        return;
    }
    TunnelLibrary* library = &m_engine->library;
    m_engine->bridge.run<TunnelStatus>([library] { return TunnelStatus::decode(library->status()); }, this,
                                       [this, deadline, done](const TunnelStatus& status) {
                                           if (status.lastHandshake()) {
                                               (*done)(true);
                                               return;
                                           }
                                           // The next round starts 0.25 s after the reply, so
                                           // questions never overlap. With a 1 s time-out and
                                           // instant replies it asks at 0, 0.25, 0.5 and 0.75 s
                                           // and answers false at 1 s.
                                           m_engine->timers.after(
                                               0.25, this, [this, deadline, done] { askForHandshake(deadline, done); });
                                       });
}

void TunnelController::check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done)
{
    if (!m_engine) {
        // Nothing can check it: the reader's fallback, an unreadable reply.
        if (context && done) {
            QMetaObject::invokeMethod(
                context, [done = std::move(done)] { done(TunnelParseResult::decode(QByteArray())); },
                Qt::QueuedConnection);
        }
        return;
    }
    m_engine->check.check(config, context, std::move(done));
}

void TunnelController::networkChanged()
{
    if (!m_started) {
        return;
    }
    // Gives the new network path a full stall period before the endpoint is looked up again.
    m_reresolve.reset(now());
    TunnelLibrary* library = &m_engine->library;
    m_engine->bridge.run<std::optional<QString>>([library] { return library->rebind(); }, this,
                                                 [](const std::optional<QString>& error) {
                                                     if (error) {
                                                         log(QStringLiteral("Tunnel: Rebind") + dash + *error);
                                                     }
                                                 });
}

// Time spent asleep must not count as a stall, so the byte watch starts again.
void TunnelController::didWake()
{
    if (!m_started) {
        return;
    }
    m_liveness = freshLiveness();
    m_socketClosedAt.reset();
    // The fresh watch no longer knows that the tunnel was down and will report no recovery. Going
    // back to `starting` lets the next sample with a handshake set `up`.
    if (m_state.kind == TunnelRunState::Kind::down) {
        setState(TunnelRunState::starting());
    }
    resetConnections(QStringLiteral("Ruhezustand beendet"));
}

// Measures how long the event stream was away and resets the forwarded connections when it returns
// after a long outage. A repeated value is ignored, so it cannot move the time of closing.
void TunnelController::eventsSocketChanged(bool open)
{
    if (open == m_eventsSocketOpen) {
        return;
    }
    m_eventsSocketOpen = open;
    if (!m_started) {
        m_socketClosedAt.reset();
        return;
    }
    if (!open) {
        m_socketClosedAt = now();
        // Samples skip the byte watch while the stream is closed, so it restarts here to keep that
        // gap from counting as a stall. A watch that is already down is kept, because it has to
        // report the recovery.
        if (!m_liveness.isDown()) {
            m_liveness = freshLiveness();
        }
        return;
    }
    // An outage of 30 s resets, one of 29 s does not. While the tunnel is down nothing happens
    // here, as its recovery resets the connections itself.
    if (!m_liveness.isDown() && m_socketClosedAt && now().secondsSince(*m_socketClosedAt) >= socketOutage) {
        resetConnections(QStringLiteral("Ereignis-Verbindung nach Ausfall zurück"));
    }
    m_socketClosedAt.reset();
}

// Equality includes the message, so a second failure with another text is announced too.
void TunnelController::setState(const TunnelRunState& state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit stateChanged();
}

void TunnelController::setLastHandshake(std::optional<Date> handshake)
{
    if (handshake == m_lastHandshake) {
        return;
    }
    m_lastHandshake = handshake;
    emit lastHandshakeChanged();
}

void TunnelController::startPolling()
{
    // The new token makes a loop still waiting on its timer end at its next turn, so two loops
    // don't run side by side.
    poll(++m_pollToken);
}

void TunnelController::poll(qint64 token)
{
    if (token != m_pollToken) {
        return;
    }
    // The next poll is timed from the end of this sample, so a slow library stretches the interval
    // instead of piling up calls.
    sample([this, token] { m_engine->timers.after(pollInterval, this, [this, token] { poll(token); }); });
}

// Calls `done` on each path, even when the status is discarded; the polling loop depends on it to
// go on.
void TunnelController::sample(std::function<void()> done)
{
    if (!m_started) {
        done();
        return;
    }
    const qint64 generation = m_generation;
    TunnelLibrary* library = &m_engine->library;
    m_engine->bridge.run<TunnelStatus>([library] { return TunnelStatus::decode(library->status()); }, this,
                                       [this, generation, done = std::move(done)](const TunnelStatus& status) {
                                           if (generation == m_generation && m_started && status.up) {
                                               takeSample(status);
                                           }
                                           done();
                                       });
}

// Applies one status in order: handshake and state, saved last connection, endpoint lookup, then
// the byte watch.
void TunnelController::takeSample(const TunnelStatus& status)
{
    const std::optional<Date> handshake = status.lastHandshake();
    if (handshake) {
        setLastHandshake(handshake);
        // A handshake lifts only `starting` to `up`. Leaving `down` is up to the byte watch, since
        // the reported handshake may date from before the stall.
        if (m_state.kind == TunnelRunState::Kind::starting) {
            setState(TunnelRunState::up());
        }
        TunnelStore& store = m_engine->store;
        const std::optional<TunnelLastConnection>& last = store.record().lastConnection;
        // Saves only when the handshake is more than 60 s newer than the saved one, to spare
        // writes: after 12:00:00, 12:01:00 is skipped and 12:01:01 is saved.
        if (!last || handshake->secondsSince(last->date) > 60) {
            TunnelRecord record = store.record();
            record.lastConnection = TunnelLastConnection{*handshake, m_networkKind()};
            store.setRecord(record);
            store.persist();
        }
    }
    // Also called without a handshake, so a tunnel that never got one has its endpoint looked up
    // again, counted from the start.
    reresolveIfStalled(handshake);
    // Without the event stream, silence is no proof of a stall, so bytes are watched only while it
    // is open. Once down, the watch goes on regardless, or the recovery would go unnoticed.
    if (m_eventsSocketOpen || m_liveness.isDown()) {
        switch (m_liveness.observe(status.rxBytes(), now())) {
        case TunnelLiveness::Event::wentDown:
            log(QStringLiteral("Tunnel: keine Antwort mehr"));
            setState(TunnelRunState::down());
            break;
        case TunnelLiveness::Event::recovered:
            setState(TunnelRunState::up());
            // The connections are reset right below; clearing the date keeps the returning event
            // stream from resetting them a second time.
            m_socketClosedAt.reset();
            resetConnections(QStringLiteral("Tunnel wieder da"));
            break;
        case TunnelLiveness::Event::none:
            break;
        }
    }
}

// Allows one lookup at a time and skips endpoints that are address literals. shouldReresolve() is
// asked last because a true answer already lengthens the pause.
void TunnelController::reresolveIfStalled(std::optional<Date> lastHandshake)
{
    if (m_reresolving) {
        return;
    }
    const std::optional<TunnelConfigSummary>& summary = m_engine->store.record().summary;
    if (!summary || !EndpointReresolve::isHostName(summary->endpoint)) {
        return;
    }
    if (!m_reresolve.shouldReresolve(lastHandshake, now())) {
        return;
    }
    m_reresolving = true;
    const qint64 generation = m_generation;
    TunnelLibrary* library = &m_engine->library;
    m_engine->bridge.run<TunnelReresolveResult>(
        [library] { return TunnelReresolveResult::decode(library->reresolve()); }, this,
        [this, generation](const TunnelReresolveResult& result) {
            // Leaves m_reresolving as it is: stop() has cleared it, and a newer tunnel may have
            // set it for its own lookup.
            if (generation != m_generation) {
                return;
            }
            m_reresolving = false;
            for (const TunnelReresolveResult::Update& update : result.updates) {
                if (update.changed) {
                    log(QStringLiteral("Tunnel: Endpoint neu aufgelöst") + dash + update.host +
                        QString::fromUtf8(" → ") + update.ip);
                }
            }
            if (result.error) {
                log(QStringLiteral("Tunnel: Endpoint neu auflösen") + dash + *result.error);
            }
        });
}

// Emits connectionsReset() after the library's reply, even when it closed none. If the tunnel was
// stopped meanwhile, the signal is dropped.
void TunnelController::resetConnections(const QString& reason)
{
    if (!m_started) {
        return;
    }
    const qint64 generation = m_generation;
    TunnelLibrary* library = &m_engine->library;
    m_engine->bridge.run<int>([library] { return library->resetConnections(); }, this,
                              [this, generation, reason](int closed) {
                                  if (generation != m_generation) {
                                      return;
                                  }
                                  log(QStringLiteral("Tunnel: ") + reason + dash + QString::number(closed) +
                                      QStringLiteral(" Verbindung(en) neu aufbauen"));
                                  emit connectionsReset();
                              });
}

// Idle controllers have no forwards, so the answer is none.
std::optional<int> TunnelController::cachedLocalPort(const ForwardTarget& target) const
{
    return m_engine ? m_engine->forwards.cachedLocalPort(target) : std::nullopt;
}

void TunnelController::localPort(const ForwardTarget& target, QObject* context, PortCompletion done)
{
    if (!m_engine) {
        noPortLater(context, std::move(done));
        return;
    }
    m_engine->forwards.localPort(target, context, std::move(done));
}

void TunnelController::localUDPPort(const QString& ip, int port, QObject* context, PortCompletion done)
{
    if (!m_engine) {
        noPortLater(context, std::move(done));
        return;
    }
    m_engine->forwards.localUDPPort(ip, port, context, std::move(done));
}

// Without an engine there is nothing to release, yet `done` is still called, so a caller waiting
// for it can go on.
void TunnelController::releaseUDPForward(int localPort, QObject* context, std::function<void()> done)
{
    if (!m_engine) {
        if (context && done) {
            QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
        }
        return;
    }
    m_engine->forwards.releaseUDPForward(localPort, context, std::move(done));
}
