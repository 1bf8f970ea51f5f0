/*
 * Keeps one WebSocket to the console's event stream open and turns its frames into trigger events.
 * start() connects the restart sources and begins a loop in which attempt() takes the session's
 * current client, opens a socket and waits for the first pong. received() passes frames through
 * the tracker to the rules and then to `triggered`. A failure of the current socket goes to
 * fail(), which drops it and schedules the next attempt() after a back-off, while a restart begins
 * again with a fresh one. m_socket marks the one socket that counts; discardSocket() gives it up
 * together with its ping timers.
 */
#include "Services/Events/ProtectEventService.h"

#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Platform/SystemWakeMonitor.h"
#include "Platform/Timers.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include "AppCore/TriggerKind.h"
#include "DurududOzo/ProtectClient.h"
#include "DurududOzo/ProtectEventSocket.h"

#include <QLoggingCategory>
#include <QStringList>

namespace {
Q_LOGGING_CATEGORY(lcEvents, "nevrel.events")

bool intersects(const TriggerKindSet& a, const TriggerKindSet& b)
{
    // An empty set meets nothing, so an entry without trigger kinds gets no event from handle().
    for (TriggerKind kind : a) {
        if (b.contains(kind)) {
            return true;
        }
    }
    return false;
}

double seconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

QString closedText(quint16 code)
{
    return QStringLiteral("Verbindung geschlossen (Code %1)").arg(code);
}

// Why a socket that never opened did not: the certificate check's verdict,
// else the socket's own error.
QString openingFailureText(const QWebSocket& socket, const ProtectClient* owner)
{
    // The owner may already be gone; then only the socket's own error is left to tell.
    if (owner && owner->sawChangedCertificate()) {
        return ProtectError::certificateChanged().errorDescription();
    }
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Verbindung abgelehnt");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Adresse nicht gefunden");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("TLS-Verbindung fehlgeschlagen");
    case QAbstractSocket::UnknownSocketError:
        return QStringLiteral("Verbindung fehlgeschlagen");
    default:
        return socket.errorString();
    }
}
} // namespace

// The clock is taken from m_env, which is declared before m_tracker and so is already set; the
// parameter has been moved from by then.
ProtectEventService::ProtectEventService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_tracker(trackerCapacity, [&timers = m_env.timers] { return timers.now(); })
{
}

ProtectEventService::~ProtectEventService()
{
    stop();
}

void ProtectEventService::start()
{
    // Keeps a second start() from connecting the observers twice, which would restart the stream
    // twice per signal.
    stop();
    m_observers << connect(&m_env.session, &ProtectSession::clientChanged, this, &ProtectEventService::restart);
    m_observers << connect(&m_env.wakeMonitor, &SystemWakeMonitor::didWake, this, [this] {
        if (m_started) {
            qCInfo(lcEvents) << "System wake – reconnecting Protect events";
        }
        restart();
    });
    m_observers << connect(&m_env.tunnel, &TunnelController::connectionsReset, this, &ProtectEventService::restart);
    m_started = true;
    startLoop();
}

void ProtectEventService::stop()
{
    for (const QMetaObject::Connection& observer : std::as_const(m_observers)) {
        disconnect(observer);
    }
    m_observers.clear();
    m_started = false;
    stopLoop();
    setStatus(ConnectionStatus::disconnected);
}

void ProtectEventService::restart()
{
    if (!m_started) {
        return;
    }
    // The status stays as it is here; attempt() sets the next one.
    stopLoop();
    startLoop();
}

void ProtectEventService::startLoop()
{
    // Runs for restarts too, so a wake or a new client does not inherit the long wait of earlier
    // failures.
    m_backoff.reset();
    attemptAfter(0);
}

void ProtectEventService::stopLoop()
{
    // The waiting attempt goes along with the socket, or an old retry could open a second socket
    // beside the new one.
    m_attemptTimer.reset();
    m_retryDelay.reset();
    discardSocket();
}

void ProtectEventService::attempt()
{
    m_retryDelay.reset();
    ProtectClient* client = m_env.session.client();
    if (!client || client->isInvalidated()) {
        // Having no client is not counted as a failure: the router is not told, the back-off does
        // not advance and retryDelay() stays empty while this looks again after 5 s.
        setStatus(ConnectionStatus::disconnected);
        attemptAfter(seconds(noClientRetry));
        return;
    }
    setStatus(ConnectionStatus::connecting);

    ProtectEventSocket* socket = client->eventsWebSocket(this);
    m_socket = socket;
    const QPointer<ProtectClient> owner(client);
    // Signals of a socket that is no longer the current one never arrive:
    // discardSocket() disconnects them.
    connect(socket, &QWebSocket::connected, this, &ProtectEventService::sendPing);
    connect(socket, &QWebSocket::pong, this, &ProtectEventService::pongArrived);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { received(message.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) { received(message); });
    const auto ended = [this, socket, owner](const QString& reason) {
        // A client that was replaced ends its sockets; the restart that the
        // replacement brings takes over from here.
        if (!owner || owner->isInvalidated()) {
            discardSocket();
            return;
        }
        fail(reason);
    };
    // A stream that does not open may be refused for a reason the user must
    // act on (a changed certificate, a refused key); the socket cannot say
    // which, so a request of the session finds out and shows it at once.
    const auto notOpened = [this, ended, owner](const QString& reason) {
        // The refresh is left out when the session has moved on to another client, about which
        // this socket says nothing.
        ended(reason);
        if (owner && !owner->isInvalidated() && owner == m_env.session.client()) {
            m_env.session.refreshCameras();
        }
    };
    // Until the socket opens there is no close code to tell: a refused
    // connection or a failed certificate check says so instead.
    auto opened = std::make_shared<bool>(false);
    // The flag is shared because the handlers hold copies of it and outlive this call.
    connect(socket, &QWebSocket::connected, this, [opened] { *opened = true; });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [socket, ended, notOpened, opened, owner] {
                if (*opened) {
                    ended(socket->errorString());
                } else {
                    notOpened(openingFailureText(*socket, owner));
                }
            });
    connect(socket, &QWebSocket::disconnected, this, [this, socket, ended, notOpened, opened, owner] {
        if (*opened) {
            ended(closedText(socket->closeCode()));
            return;
        }
        // A refused connection reports its error only after this signal;
        // that report, when it comes, ends the socket first.
        QMetaObject::invokeMethod(
            this,
            [this, socket, notOpened, owner] {
                // An error report or a restart may have discarded the socket before this queued
                // call runs; m_socket then no longer matches, and the failure is not counted
                // twice.
                if (m_socket.data() == socket) {
                    notOpened(openingFailureText(*socket, owner));
                }
            },
            Qt::QueuedConnection);
    });

    // The first ping's time-out also covers opening the connection.
    m_awaitingPong = true;
    awaitPong();
    socket->start();
}

void ProtectEventService::attemptAfter(double delay)
{
    m_attemptTimer = m_env.timers.hold(delay, false, [this] { attempt(); });
}

void ProtectEventService::awaitPong()
{
    m_pongTimer = m_env.timers.hold(seconds(pongTimeout), false, [this] { pongMissing(); });
}

void ProtectEventService::sendPing()
{
    if (!m_socket) {
        return;
    }
    // The first ping finds the flag already set by attempt() and must not start the time-out anew:
    // a socket that took 4 s to open has 6 s left for its pong.
    if (!m_awaitingPong) {
        m_awaitingPong = true;
        awaitPong();
    }
    m_socket->ping();
}

void ProtectEventService::pongArrived()
{
    if (!m_awaitingPong) {
        return;
    }
    m_awaitingPong = false;
    m_pongTimer.reset();
    confirm();
    // Created by the socket's first pong. Pings then go out every 30 s with 10 s for each answer,
    // so one is settled before the next is due.
    if (!m_keepAliveTimer) {
        m_keepAliveTimer = m_env.timers.hold(seconds(pingInterval), true, [this] { sendPing(); });
    }
}

void ProtectEventService::pongMissing()
{
    if (!m_awaitingPong || !m_socket) {
        return;
    }
    // Without a keep-alive timer no pong has ever come on this socket, so the missing answer
    // itself is the reason; a socket that has answered before is reported as closed with code
    // 1001.
    if (!m_keepAliveTimer) {
        fail(pongTimeoutText);
        return;
    }
    qCInfo(lcEvents).noquote() << "Protect events ping failed:" << pongTimeoutText;
    fail(closedText(closeGoingAway));
}

void ProtectEventService::confirm()
{
    // Runs for every frame, so the work is tied to the change of status and done once per
    // connection. A frame may confirm before the first pong, but the pong's time-out keeps
    // running.
    if (m_status != ConnectionStatus::connected) {
        setStatus(ConnectionStatus::connected);
        m_backoff.reset();
        m_env.session.noteWorkingConnection();
    }
}

void ProtectEventService::fail(const QString& reason)
{
    qCInfo(lcEvents).noquote() << "Protect events websocket closed:" << reason;
    // Comes first because it disconnects the socket, whose closing could otherwise report a second
    // failure.
    discardSocket();
    setStatus(ConnectionStatus::disconnected);
    m_env.router.noteConnectionFailure();
    const double delay = m_backoff.next();
    // Kept for retryDelay() until attempt() or stopLoop() clears it.
    m_retryDelay = delay;
    attemptAfter(delay);
}

void ProtectEventService::received(QByteArrayView bytes)
{
    confirm();
    handle(bytes);
}

void ProtectEventService::handle(QByteArrayView bytes)
{
    const std::optional<TrackedTrigger> tracked = m_tracker.ingest(bytes);
    if (!tracked) {
        return;
    }
    const ProtectTrigger& trigger = tracked->trigger;
    m_env.rules.handle(trigger);

    for (const WebhookMapping& mapping : m_env.settings.mappingsForProtectCamera(trigger.cameraId)) {
        // Fires once per entry and console event: for an entry with kinds A and B, a first report
        // of A passes; when B follows, previousKinds holds A and the entry is skipped.
        if (!intersects(trigger.kinds, mapping.triggers) || intersects(tracked->previousKinds, mapping.triggers)) {
            continue;
        }
        QStringList parts;
        for (TriggerKind kind : TriggerKinds::ordered()) {
            // Names only the first matching kind in the fixed order, even when several are new;
            // the event still carries all of trigger.kinds.
            if (trigger.kinds.contains(kind) && mapping.triggers.contains(kind)) {
                parts.append(TriggerKinds::label(kind));
                break;
            }
        }
        if (!mapping.label.isEmpty()) {
            parts.append(mapping.label);
        }
        emit triggered(TriggerEvent(mapping.webhookId, std::nullopt, parts.join(QStringLiteral(" · ")), trigger.start,
                                    mapping.entryId, trigger.kinds));
    }
}

void ProtectEventService::discardSocket()
{
    m_pongTimer.reset();
    m_keepAliveTimer.reset();
    m_awaitingPong = false;
    ProtectEventSocket* socket = m_socket.data();
    // Cleared before the socket is closed, so that sendPing(), pongMissing() and the queued check
    // in attempt() find no current socket.
    m_socket = nullptr;
    if (!socket) {
        return;
    }
    // Cuts only the connections to this service; the deleteLater connection made below has the
    // socket itself as receiver.
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // An open socket closes in the background while a new one may already be opening: it is
    // deleted once disconnected, or aborted after 2 s if the closing handshake hangs.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->flush();
    m_env.timers.after(seconds(closeGrace), socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

void ProtectEventService::setStatus(ConnectionStatus status)
{
    if (status == m_status) {
        return;
    }
    m_status = status;
    emit statusChanged(m_status);
}
