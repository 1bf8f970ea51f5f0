/*
 * Runs the tunnel library by handing closures to the bridge queue and acting on the answers that
 * come back to this object. A successful start() begins a polling loop whose samples update the
 * handshake, the stored last connection, the endpoint lookup and the liveness check; these set the
 * state and may reset connections. Each new start attempt and each stop() raises m_generation, and
 * answers that would change the state or emit connectionsReset() are dropped when their captured
 * generation is out of date. The polling loop has its own token for the same purpose.
 */
#include "Services/Tunnel/TunnelControllerCore.h"

#include "Services/Tunnel/SecretWipe.h"
#include "Services/Tunnel/TunnelBridgeQueue.h"
#include "Services/Tunnel/TunnelLibrary.h"
#include "Services/Tunnel/TunnelReresolveResult.h"
#include "Services/Tunnel/TunnelScheduler.h"
#include "Services/Tunnel/TunnelStore.h"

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
        // Queued even when the caller is on the same thread, so `done` does not run inside the
        // call that asked.
        QMetaObject::invokeMethod(context, [done, value] { done(value); }, Qt::QueuedConnection);
    }
}

} // namespace

// The callers waiting for one start. The reply closure shares ownership with m_startAttempt, so
// they are still answered after stop() has let go of the attempt.
struct TunnelControllerCore::StartAttempt {
    QList<std::pair<QPointer<QObject>, BoolCompletion>> waiters;

    void finish(bool result)
    {
        // A callback may call start() again without changing this list: whenever finish() runs,
        // m_startAttempt no longer points to this attempt.
        for (const auto& [context, done] : std::as_const(waiters)) {
            if (context && done) {
                done(result);
            }
        }
        waiters.clear();
    }
};

// m_reresolve is initialised through freshReresolve(), which reads m_scheduler, so m_scheduler has
// to be declared before it in the class.
TunnelControllerCore::TunnelControllerCore(TunnelLibrary& library, TunnelBridgeQueue& bridge, TunnelStore& store,
                                           TunnelScheduler& scheduler, QObject* parent)
    : QObject(parent), m_library(library), m_bridge(bridge), m_store(store), m_scheduler(scheduler),
      m_forwards(library, bridge), m_check(library, bridge), m_reresolve(freshReresolve())
{
}

EndpointReresolve TunnelControllerCore::freshReresolve() const
{
    return EndpointReresolve(m_scheduler.now(), 180, 60, 600);
}

void TunnelControllerCore::start(QObject* context, BoolCompletion done)
{
    if (m_started) {
        answerLater(context, done, true);
        return;
    }
    if (m_startAttempt) {
        // A second caller joins the running attempt instead of starting the library twice.
        m_startAttempt->waiters.append({context, std::move(done)});
        return;
    }
    std::optional<QString> text = m_store.storedConfig();
    if (!text) {
        setState(TunnelRunState::failed(QStringLiteral("Keine WireGuard-Konfiguration gespeichert.")));
        answerLater(context, done, false);
        return;
    }
    const qint64 generation = ++m_generation;
    m_forwards.setTunnel(false, generation);
    setState(TunnelRunState::starting());
    auto attempt = std::make_shared<StartAttempt>();
    attempt->waiters.append({context, std::move(done)});
    m_startAttempt = attempt;

    // The work closure captures the library and not `this`, so the library has to outlive the
    // queued work.
    TunnelLibrary* library = &m_library;
    m_bridge.run<std::optional<QString>>(
        [library, config = std::move(*text)]() mutable {
            std::optional<QString> error = library->start(config);
            // Wiped only after start() has read it; the lambda is mutable so that its own copy can
            // be changed.
            SecretWipe::wipe(config);
            return error;
        },
        this,
        [this, generation, attempt](const std::optional<QString>& error) {
            // stop() ran in the meantime. If this start took generation 5, stop() made it 6 and
            // another start() 7; the late answer then fails its own waiters and leaves
            // m_startAttempt alone, which may already be the attempt of 7.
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
            // Has to precede startPolling(), because sample() does nothing while this is false.
            // The liveness check, the lookup timing and the last handshake begin anew, so nothing
            // from an earlier run counts.
            m_started = true;
            m_forwards.setTunnel(true, m_generation);
            m_liveness = freshLiveness();
            m_reresolve = freshReresolve();
            m_reresolving = false;
            setLastHandshake(std::nullopt);
            startPolling();
            log(QStringLiteral("Tunnel: gestartet"));
            // True means that the library started, not that the other side answered. The state
            // stays starting until takeSample() sees a handshake.
            attempt->finish(true);
        });
}

void TunnelControllerCore::stop()
{
    // Raised first, so that answers still under way count as stale. Callers of an unfinished start
    // get false when its answer arrives.
    ++m_generation;
    m_startAttempt.reset();
    ++m_pollToken;
    TunnelLibrary* library = &m_library;
    // Submitted even when m_started is false, because a start may still be under way on the
    // bridge.
    m_bridge.submit([library] { library->stop(); });
    if (m_started) {
        log(QStringLiteral("Tunnel: gestoppt"));
    }
    m_started = false;
    m_forwards.setTunnel(false, m_generation);
    m_liveness = freshLiveness();
    m_reresolving = false;
    m_socketClosedAt.reset();
    setState(TunnelRunState::stopped());
}

void TunnelControllerCore::waitForHandshake(double timeoutSeconds, QObject* context, BoolCompletion done)
{
    if (!context || !done) {
        return;
    }
    if (timeoutSeconds <= 0) {
        answerLater(context, done, false);
        return;
    }
    QPointer<QObject> caller(context);
    // One shared answer is passed from attempt to attempt, and it checks at the end whether the
    // caller still exists.
    auto answer = std::make_shared<BoolCompletion>([caller, done = std::move(done)](bool value) {
        if (caller) {
            done(value);
        }
    });
    askForHandshake(m_scheduler.now().addingSeconds(timeoutSeconds), answer);
}

void TunnelControllerCore::askForHandshake(Date deadline, std::shared_ptr<BoolCompletion> done)
{
    // Checked before each query, and reaching the deadline exactly counts as too late. With a
    // timeout of 1 s and immediate answers the library is asked at 0, 0.25, 0.5 and 0.75 s, and
    // the check at 1 s answers false. A query sent in time may still answer true after the
    // deadline.
    if (!(m_scheduler.now() < deadline) || !m_started) {
        (*done)(false);
        return;
    }
    TunnelLibrary* library = &m_library;
    m_bridge.run<TunnelStatus>([library] { return TunnelStatus::decode(library->status()); }, this,
                               [this, deadline, done](const TunnelStatus& status) {
                                   if (status.lastHandshake()) {
                                       (*done)(true);
                                       return;
                                   }
                                   m_scheduler.after(0.25, this, [this, deadline, done] { askForHandshake(deadline, done); });
                               });
}

void TunnelControllerCore::check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done)
{
    m_check.check(config, context, std::move(done));
}

void TunnelControllerCore::networkChanged()
{
    if (!m_started) {
        return;
    }
    m_reresolve.reset(m_scheduler.now());
    TunnelLibrary* library = &m_library;
    // The answer is only logged, so it needs no generation check.
    m_bridge.run<std::optional<QString>>([library] { return library->rebind(); }, this,
                                         [](const std::optional<QString>& error) {
                                             if (error) {
                                                 log(QStringLiteral("Tunnel: Rebind") + dash + *error);
                                             }
                                         });
}

void TunnelControllerCore::didWake()
{
    if (!m_started) {
        return;
    }
    m_liveness = freshLiveness();
    m_socketClosedAt.reset();
    // Only the recovered event leads from down to up, and the liveness check has just been
    // replaced. From starting, the next sample with a handshake is enough.
    if (m_state.kind == TunnelRunState::Kind::down) {
        setState(TunnelRunState::starting());
    }
    resetConnections(QStringLiteral("Ruhezustand beendet"));
}

void TunnelControllerCore::eventsSocketChanged(bool open)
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
        m_socketClosedAt = m_scheduler.now();
        // While the socket is closed, takeSample() feeds the liveness check only if it is down. A
        // check that is not down therefore starts over; a down one is kept because it still has to
        // notice the recovery.
        if (!m_liveness.isDown()) {
            m_liveness = freshLiveness();
        }
        return;
    }
    // A gap shorter than socketOutage resets nothing. A down tunnel is left out because its
    // recovered event resets the connections itself.
    if (!m_liveness.isDown() && m_socketClosedAt
        && m_scheduler.now().secondsSince(*m_socketClosedAt) >= socketOutage) {
        resetConnections(QStringLiteral("Ereignis-Verbindung nach Ausfall zurück"));
    }
    m_socketClosedAt.reset();
}

void TunnelControllerCore::setState(const TunnelRunState& state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit stateChanged();
}

void TunnelControllerCore::setLastHandshake(std::optional<Date> handshake)
{
    if (handshake == m_lastHandshake) {
        return;
    }
    m_lastHandshake = handshake;
    emit lastHandshakeChanged();
}

void TunnelControllerCore::startPolling()
{
    // The new token makes an earlier loop end at its next poll().
    poll(++m_pollToken);
}

void TunnelControllerCore::poll(qint64 token)
{
    if (token != m_pollToken) {
        return;
    }
    // The next poll is scheduled only once the sample is done, so the samples of one loop do not
    // overlap.
    sample([this, token] { m_scheduler.after(pollInterval, this, [this, token] { poll(token); }); });
}

void TunnelControllerCore::sample(std::function<void()> done)
{
    if (!m_started) {
        done();
        return;
    }
    const qint64 generation = m_generation;
    TunnelLibrary* library = &m_library;
    m_bridge.run<TunnelStatus>([library] { return TunnelStatus::decode(library->status()); }, this,
                               [this, generation, done = std::move(done)](const TunnelStatus& status) {
                                   if (generation == m_generation && m_started && status.up) {
                                       takeSample(status);
                                   }
                                   // Called for discarded samples too; otherwise a single status
                                   // that is not up would end the polling for good.
                                   done();
                               });
}

void TunnelControllerCore::takeSample(const TunnelStatus& status)
{
    const std::optional<Date> handshake = status.lastHandshake();
    if (handshake) {
        setLastHandshake(handshake);
        if (m_state.kind == TunnelRunState::Kind::starting) {
            setState(TunnelRunState::up());
        }
        const std::optional<TunnelLastConnection>& last = m_store.record().lastConnection;
        // Limits how often the record is written: a handshake 60 s after the stored one is
        // skipped, one 61 s after it is saved.
        if (!last || handshake->secondsSince(last->date) > 60) {
            TunnelRecord record = m_store.record();
            record.lastConnection = TunnelLastConnection{*handshake, m_networkKind()};
            m_store.setRecord(record);
            m_store.persist();
        }
    }
    reresolveIfStalled(handshake);
    // Silence counts against the tunnel only while the events socket is open. A down tunnel is
    // observed regardless, or it could not recover while the socket is closed.
    if (m_eventsSocketOpen || m_liveness.isDown()) {
        switch (m_liveness.observe(status.rxBytes(), m_scheduler.now())) {
        case TunnelLiveness::Event::wentDown:
            log(QStringLiteral("Tunnel: keine Antwort mehr"));
            setState(TunnelRunState::down());
            break;
        case TunnelLiveness::Event::recovered:
            setState(TunnelRunState::up());
            // Cleared so that the socket's return does not cause a second reset.
            m_socketClosedAt.reset();
            resetConnections(QStringLiteral("Tunnel wieder da"));
            break;
        case TunnelLiveness::Event::none:
            break;
        }
    }
}

void TunnelControllerCore::reresolveIfStalled(std::optional<Date> lastHandshake)
{
    if (m_reresolving) {
        return;
    }
    const std::optional<TunnelConfigSummary>& summary = m_store.record().summary;
    // An endpoint that is no host name leaves nothing to look up.
    if (!summary || !EndpointReresolve::isHostName(summary->endpoint)) {
        return;
    }
    if (!m_reresolve.shouldReresolve(lastHandshake, m_scheduler.now())) {
        return;
    }
    m_reresolving = true;
    const qint64 generation = m_generation;
    TunnelLibrary* library = &m_library;
    m_bridge.run<TunnelReresolveResult>(
        [library] { return TunnelReresolveResult::decode(library->reresolve()); }, this,
        [this, generation](const TunnelReresolveResult& result) {
            // The flag is left alone here: stop() has already cleared it, and by now it may belong
            // to a request of the next run.
            if (generation != m_generation) {
                return;
            }
            m_reresolving = false;
            for (const TunnelReresolveResult::Update& update : result.updates) {
                if (update.changed) {
                    log(QStringLiteral("Tunnel: Endpoint neu aufgelöst") + dash + update.host + QString::fromUtf8(" → ")
                        + update.ip);
                }
            }
            if (result.error) {
                log(QStringLiteral("Tunnel: Endpoint neu auflösen") + dash + *result.error);
            }
        });
}

void TunnelControllerCore::resetConnections(const QString& reason)
{
    if (!m_started) {
        return;
    }
    const qint64 generation = m_generation;
    TunnelLibrary* library = &m_library;
    m_bridge.run<int>([library] { return library->resetConnections(); }, this, [this, generation, reason](int closed) {
        if (generation != m_generation) {
            return;
        }
        log(QStringLiteral("Tunnel: ") + reason + dash + QString::number(closed)
            + QStringLiteral(" Verbindung(en) neu aufbauen"));
        // Emitted only after the library has answered, so streams reconnect after the reset and
        // not into it. It is sent even when no connection was closed.
        emit connectionsReset();
    });
}
