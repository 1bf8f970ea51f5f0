#pragma once

#include "Services/Tunnel/Common/RouterTunnel.h"

#include "Support/FakeTimers.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// A tunnel whose answers the test chooses; every answer comes through the
// timers, so it arrives when virtual time moves.
class FakeRouterTunnel final : public RouterTunnel {
public:
    explicit FakeRouterTunnel(FakeTimers& timers)
        : m_timers(timers)
    {
    }

    bool isStarted() const override { return started; }
    const TunnelRunState& state() const override { return runState; }
    void start(QObject* context, BoolCompletion done) override
    {
        ++starts;
        m_timers.after(0, context, [this, done] {
            started = startSucceeds;
            runState = startSucceeds ? TunnelRunState::up() : TunnelRunState::failed(startError);
            done(startSucceeds);
        });
    }
    void stop() override
    {
        ++stops;
        started = false;
        ports.clear();
        runState = TunnelRunState::stopped();
    }
    void didWake() override { ++wakes; }
    void networkChanged() override { ++networkChanges; }
    void setNetworkKind(std::function<NetworkKind()> provider) override { kind = std::move(provider); }
    void waitForHandshake(double timeoutSeconds, QObject* context, BoolCompletion done) override
    {
        m_timers.after(handshakes ? 0 : timeoutSeconds, context, [this, done] { done(started && handshakes); });
    }
    std::optional<int> cachedLocalPort(const ForwardTarget& target) const override
    {
        if (!started || !ports.contains(target))
            return std::nullopt;
        return ports.value(target);
    }
    void localPort(const ForwardTarget& target, QObject* context, PortCompletion done) override
    {
        m_timers.after(0, context, [this, target, done] {
            if (!started || !forwardsWork) {
                done(std::nullopt);
                return;
            }
            if (!ports.contains(target))
                ports.insert(target, nextPort++);
            done(ports.value(target));
        });
    }
    void localUDPPort(const QString& ip, int port, QObject* context, PortCompletion done) override
    {
        udpAsked << QStringLiteral("%1:%2").arg(ip).arg(port);
        m_timers.after(0, context,
                       [this, done] { done(started && forwardsWork ? std::optional(udpPort) : std::nullopt); });
    }
    void releaseUDPForward(int localPort, QObject* context, std::function<void()> done) override
    {
        released << localPort;
        m_timers.after(0, context, std::move(done));
    }

    bool startSucceeds = true;
    // The run state's text of a start that fails.
    QString startError = QStringLiteral("Schlüssel passt nicht");
    bool forwardsWork = true;
    bool handshakes = true;
    bool started = false;
    TunnelRunState runState;
    QHash<ForwardTarget, int> ports;
    int nextPort = 41000;
    int udpPort = 42000;
    QStringList udpAsked;
    QList<int> released;
    int starts = 0;
    int stops = 0;
    int wakes = 0;
    int networkChanges = 0;
    std::function<NetworkKind()> kind;

private:
    FakeTimers& m_timers;
};
