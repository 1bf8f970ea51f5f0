#pragma once

#include "Services/Tunnel/Common/ForwardTarget.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class TunnelBridgeQueue;
class TunnelLibrary;

// The local forwards of the running tunnel, for the tunnel controller: the
// local port of every forward is cached for the life of one tunnel. The
// controller reports every start and stop with its generation; a forward
// whose answer comes back for another generation, or after a stop, is
// dropped without a trace. Lives on the main thread.
class TunnelForwards : public QObject {
    Q_OBJECT

public:
    using PortCompletion = std::function<void(std::optional<int>)>;

    TunnelForwards(TunnelLibrary& library, TunnelBridgeQueue& bridge, QObject* parent = nullptr);

    // The tunnel now runs (`started`) or not, as generation `generation`.
    // Empties both caches.
    void setTunnel(bool started, qint64 generation);
    bool isStarted() const { return m_started; }

    // The cached TCP port; none when the tunnel is not started or there is
    // no forward to `target` yet.
    std::optional<int> cachedLocalPort(const ForwardTarget& target) const;
    // The cached TCP port or a new forward's; none when the tunnel is not
    // started or the forward cannot be made (logged). Answers on this
    // thread, at once from the cache, later otherwise, while `context` exists.
    void localPort(const ForwardTarget& target, QObject* context, PortCompletion done);
    // The same for a UDP forward to ip:port; an unusable address or port
    // gives none without a library call.
    void localUDPPort(const QString& ip, int port, QObject* context, PortCompletion done);
    // Frees the UDP forward on `localPort` for the next local sender; a
    // failure is only logged. The cache stays. `done` (when given) runs
    // afterwards on this thread while `context` exists, whatever came of it.
    void releaseUDPForward(int localPort, QObject* context = nullptr, std::function<void()> done = {});

private:
    enum class Kind { tcp, udp };
    void makeForward(Kind kind, const ForwardTarget& target, QObject* context, PortCompletion done);

    TunnelLibrary& m_library;
    TunnelBridgeQueue& m_bridge;
    bool m_started = false;
    qint64 m_generation = 0;
    QHash<ForwardTarget, int> m_forwards;
    QHash<ForwardTarget, int> m_udpForwards;
};
