#pragma once

#include "Models/NetworkKind.h"
#include "Services/Tunnel/Common/ForwardTarget.h"
#include "Services/Tunnel/Common/TunnelRunState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the connection router needs of the tunnel: start and stop it, tell
// it about network changes and wake, and find or make the local forwards.
// Every completion runs later on the calling thread, while its context
// object exists.
class RouterTunnel {
public:
    using BoolCompletion = std::function<void(bool)>;
    using PortCompletion = std::function<void(std::optional<int>)>;

    virtual ~RouterTunnel() = default;

    virtual bool isStarted() const = 0;
    virtual const TunnelRunState& state() const = 0;
    // True at once when the tunnel already runs.
    virtual void start(QObject* context, BoolCompletion done) = 0;
    virtual void stop() = 0;
    virtual void didWake() = 0;
    virtual void networkChanged() = 0;
    // True as soon as the peer has answered, false after the time-out.
    virtual void waitForHandshake(double timeoutSeconds, QObject* context, BoolCompletion done) = 0;
    virtual void setNetworkKind(std::function<NetworkKind()> provider) = 0;

    // The local port of an existing TCP forward; never makes one.
    virtual std::optional<int> cachedLocalPort(const ForwardTarget& target) const = 0;
    // The local port of the TCP forward, made when missing; none when it
    // cannot be made.
    virtual void localPort(const ForwardTarget& target, QObject* context, PortCompletion done) = 0;
    // The local port of the UDP forward to ip:port, made when missing; none
    // when it cannot be made.
    virtual void localUDPPort(const QString& ip, int port, QObject* context, PortCompletion done) = 0;
    // Lets the next local sender take over the UDP forward on `localPort`;
    // `done` runs afterwards, whatever came of it.
    virtual void releaseUDPForward(int localPort, QObject* context, std::function<void()> done) = 0;
};
