#pragma once

#include "Models/NetworkKind.h"
#include "Services/Tunnel/Common/ForwardTarget.h"
#include "Services/Tunnel/Common/RouterTunnel.h"
#include "Services/Tunnel/Common/TunnelConfigCheck.h"
#include "Services/Tunnel/Common/TunnelRunState.h"
#include "Services/Tunnel/Controller/EndpointReresolve.h"
#include "Services/Tunnel/Controller/TunnelLiveness.h"
#include "Services/Tunnel/Controller/TunnelStatus.h"

#include "AppCore/Date.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class TunnelBridgeQueue;
class TunnelLibrary;
class Timers;
class TunnelStore;

// The application's one owner of the WireGuard tunnel: starts and stops it
// through the library (every call on the bridge queue), publishes its run
// state, polls its status every 5 s while it runs (handshake, last
// connection, endpoint re-resolution, received-bytes watch), re-opens the
// forwarded connections when they are likely dead, and makes the local
// forwards. A generation counter, raised by every start that reaches the
// library and by every stop, drops late answers of an older tunnel.
// Lives on the main thread.
//
// `connectionsReset()` is emitted after the library closed the forwarded
// connections (after wake, after an event-stream outage of 30 s or more,
// after the tunnel came back from a stall), so streams running through them
// reconnect.
//
// Built without a library it is idle for good: it never runs a tunnel,
// makes no forward and never resets (callers' tests and views without a
// tunnel use that).
class TunnelController
    : public QObject
    , public TunnelConfigCheck
    , public RouterTunnel {
    Q_OBJECT

public:
    static constexpr double pollInterval = 5;
    static constexpr double livenessStall = 75;
    static constexpr double socketOutage = 30;

    explicit TunnelController(QObject* parent = nullptr);
    TunnelController(TunnelLibrary& library, TunnelBridgeQueue& bridge, TunnelStore& store, Timers& timers,
                     QObject* parent = nullptr);
    ~TunnelController() override;

    const TunnelRunState& state() const override { return m_state; }
    std::optional<Date> lastHandshake() const { return m_lastHandshake; }
    bool isStarted() const override { return m_started; }
    qint64 generation() const { return m_generation; }
    // Asked for the kind of network when the last connection is recorded.
    void setNetworkKind(std::function<NetworkKind()> provider) override { m_networkKind = std::move(provider); }

    // Makes sure the tunnel runs; answers true when it runs. Callers during
    // one start share that start. Answers on this thread while `context`
    // exists.
    void start(QObject* context, BoolCompletion done) override;
    // Stops at once and forgets every forward.
    void stop() override;
    // True as soon as the library reports a handshake; false after the
    // time-out or once the tunnel is stopped.
    void waitForHandshake(double timeoutSeconds, QObject* context, BoolCompletion done) override;
    // Checks a configuration text with the library; starts nothing.
    void check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done) override;

    // Rebinds the tunnel's sockets after the network path changed.
    void networkChanged() override;
    void didWake() override;
    // The console's event stream is connected (`open`) or not; called on
    // every change of its status.
    void eventsSocketChanged(bool open);
    bool isEventsSocketOpen() const { return m_eventsSocketOpen; }

    std::optional<int> cachedLocalPort(const ForwardTarget& target) const override;
    void localPort(const ForwardTarget& target, QObject* context, PortCompletion done) override;
    void localUDPPort(const QString& ip, int port, QObject* context, PortCompletion done) override;
    void releaseUDPForward(int localPort, QObject* context, std::function<void()> done) override;

signals:
    void stateChanged();
    void lastHandshakeChanged();
    // After the library closed the forwarded connections.
    void connectionsReset();

private:
    struct StartAttempt;
    struct Engine;

    void setState(const TunnelRunState& state);
    void setLastHandshake(std::optional<Date> handshake);
    void startPolling();
    void poll(qint64 token);
    void sample(std::function<void()> done);
    void takeSample(const TunnelStatus& status);
    void reresolveIfStalled(std::optional<Date> lastHandshake);
    void resetConnections(const QString& reason);
    void askForHandshake(Date deadline, std::shared_ptr<BoolCompletion> done);
    static TunnelLiveness freshLiveness() { return TunnelLiveness(livenessStall); }
    EndpointReresolve freshReresolve() const;
    Date now() const;

    // The library and what works with it; none when idle.
    std::unique_ptr<Engine> m_engine;

    TunnelRunState m_state;
    std::optional<Date> m_lastHandshake;
    std::function<NetworkKind()> m_networkKind = [] { return NetworkKind::other; };
    bool m_started = false;
    TunnelLiveness m_liveness = freshLiveness();
    EndpointReresolve m_reresolve;
    bool m_reresolving = false;
    bool m_eventsSocketOpen = false;
    std::optional<Date> m_socketClosedAt;
    qint64 m_pollToken = 0;
    std::shared_ptr<StartAttempt> m_startAttempt;
    qint64 m_generation = 0;
};
