/*
 * Answers requests for local ports from two caches, one for TCP and one for UDP, and asks the
 * tunnel library through the bridge queue on a miss. A request remembers the generation it was
 * made in; its answer is cached only if that generation is still current and started. `setTunnel`
 * therefore both empties the caches and cuts off requests still under way. Callers are answered
 * through a callback, which is skipped once their context object is gone.
 */
#include "Services/Tunnel/Forwards/TunnelForwards.h"

#include "Services/Tunnel/Common/TunnelBridge.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcTunnelForwards, "nevrel.tunnel")

// Answers later, like a forward that had to be made, so callers see one
// behaviour.
void answerPortLater(QObject* context, const TunnelForwards::PortCompletion& done, std::optional<int> port)
{
    // The queued call belongs to `context`, so Qt discards it if that object is destroyed first.
    // `done` is copied because the caller's reference may not last until then.
    QMetaObject::invokeMethod(
        context, [done, port] { done(port); }, Qt::QueuedConnection);
}

} // namespace

TunnelForwards::TunnelForwards(TunnelLibrary& library, TunnelBridgeQueue& bridge, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_bridge(bridge)
{
}

void TunnelForwards::setTunnel(bool started, qint64 generation)
{
    // Requests under way compare against these two values when their answer arrives, so the
    // generation must differ between two runs of the tunnel for a late port to be recognised.
    m_started = started;
    m_generation = generation;
    m_forwards.clear();
    m_udpForwards.clear();
}

std::optional<int> TunnelForwards::cachedLocalPort(const ForwardTarget& target) const
{
    if (!m_started) {
        return std::nullopt;
    }
    const auto it = m_forwards.constFind(target);
    return it != m_forwards.constEnd() ? std::optional(*it) : std::nullopt;
}

void TunnelForwards::localPort(const ForwardTarget& target, QObject* context, PortCompletion done)
{
    if (!context || !done) {
        return;
    }
    if (!m_started) {
        answerPortLater(context, done, std::nullopt);
        return;
    }
    if (const auto it = m_forwards.constFind(target); it != m_forwards.constEnd()) {
        answerPortLater(context, done, *it);
        return;
    }
    makeForward(Kind::tcp, target, context, std::move(done));
}

void TunnelForwards::localUDPPort(const QString& ip, int port, QObject* context, PortCompletion done)
{
    if (!context || !done) {
        return;
    }
    // The target serves as cache key and as the check of the input: where none can be made, the
    // answer is none and the library is not asked.
    const std::optional<ForwardTarget> key = ForwardTarget::make(ip, port);
    if (!m_started || !key) {
        answerPortLater(context, done, std::nullopt);
        return;
    }
    if (const auto it = m_udpForwards.constFind(*key); it != m_udpForwards.constEnd()) {
        answerPortLater(context, done, *it);
        return;
    }
    makeForward(Kind::udp, *key, context, std::move(done));
}

void TunnelForwards::makeForward(Kind kind, const ForwardTarget& target, QObject* context, PortCompletion done)
{
    TunnelLibrary* library = &m_library;
    // Captured now, because `m_generation` may have moved on by the time the answer arrives.
    const qint64 generation = m_generation;
    QPointer<QObject> caller(context);
    // The work function gets the library pointer and copies, not `this`. The answer is tied to
    // this object rather than to the caller, so a port is cached even when the caller has gone in
    // the meantime.
    m_bridge.run<TunnelBridge::PortResult>(
        [library, kind, target] {
            return kind == Kind::tcp ? TunnelBridge::addForward(*library, target)
                                     : TunnelBridge::addUDPForward(*library, target.host(), target.port());
        },
        this,
        [this, kind, target, generation, caller, done = std::move(done)](const TunnelBridge::PortResult& result) {
            std::optional<int> port;
            // A request from generation 3 that is answered in generation 4 leaves `port` empty:
            // nothing is cached or logged, but the caller still hears that there is no port.
            if (generation == m_generation && m_started) {
                if (const int* bound = std::get_if<int>(&result)) {
                    (kind == Kind::tcp ? m_forwards : m_udpForwards).insert(target, *bound);
                    port = *bound;
                } else {
                    const QString what = kind == Kind::tcp ? QStringLiteral("Tunnel: Weiterleitung ")
                                                           : QStringLiteral("Tunnel: UDP-Weiterleitung ");
                    qCWarning(lcTunnelForwards).noquote()
                        << what + target.host() + u':' + QString::number(target.port()) + QString::fromUtf8(" – ") +
                               std::get<TunnelBridge::Failure>(result).message;
                }
            }
            if (caller) {
                done(port);
            }
        });
}

void TunnelForwards::releaseUDPForward(int localPort, QObject* context, std::function<void()> done)
{
    QPointer<QObject> caller(context);
    // Shared by both paths below. `done` may be empty, and the caller may vanish before the
    // release has finished, so both are checked at the time of the call.
    auto finish = [caller, done = std::move(done)] {
        if (caller && done) {
            done();
        }
    };
    // Without a running tunnel there is nothing to release; `done` still runs, but queued, so it
    // is not called from inside this method.
    if (!m_started) {
        if (context) {
            QMetaObject::invokeMethod(context, std::move(finish), Qt::QueuedConnection);
        }
        return;
    }
    TunnelLibrary* library = &m_library;
    m_bridge.run<std::optional<TunnelBridge::Failure>>(
        [library, localPort] { return TunnelBridge::releaseUDPForward(*library, localPort); }, this,
        [finish = std::move(finish)](const std::optional<TunnelBridge::Failure>& failure) {
            if (failure) {
                qCWarning(lcTunnelForwards).noquote()
                    << QString::fromUtf8("Tunnel: UDP-Weiterleitung freigeben – ") + failure->errorDescription();
            }
            finish();
        });
}
