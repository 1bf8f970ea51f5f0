/*
 * Keeps a socket to the relay open and turns its messages into status changes and triggers. start,
 * a wake, a changed installation id and the retry timer all lead to connectToRelay, which opens a
 * socket under a fresh generation. An open socket still counts as connecting; the relay's first
 * ping makes it connected. A lost, failed or silent connection ends in handleDisconnect or
 * checkLiveness, which schedule the next attempt. m_isRunning and m_versionMismatch decide whether
 * attempts go on, so they are set before the socket is dropped.
 */
#include "Services/Relay/WebSocketClient.h"

#include "AppCore/Date.h"
#include "Models/TriggerEvent.h"
#include "Platform/SystemClocks.h"
#include "Platform/SystemWakeMonitor.h"
#include "Platform/Timers.h"
#include "Platform/UserDefaults.h"
#include "Services/Relay/RelayLiveness.h"
#include "Services/Relay/ThumbnailDataUri.h"
#include "Services/Secrets/SecretStore.h"
#include "Services/Settings/AppConfig.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcRelay, "nevrel.relay")

// A binary frame is a message only when it is valid UTF-8.
bool isValidUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of a wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a proxy; the conversion to QString does the decoding, so hasError tells
    // nothing without this line.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

WebSocketClient::Environment WebSocketClient::Environment::standard(UserDefaults& defaults, SecretStore& secrets,
                                                                    std::function<QString()> installationId)
{
    Environment env;
    env.installationId = std::move(installationId);
    // Address and token are looked up at each connection attempt, so changed settings count from
    // the next one; the version is taken once.
    env.serverURL = [&defaults] { return AppConfig::serverURL(AppConfig::relayHost(defaults)); };
    env.token = [&secrets] { return secrets.string(AppConfig::relayTokenService, AppConfig::relayTokenAccount); };
    env.version = AppConfig::buildIdentifier();
    return env;
}

WebSocketClient::WebSocketClient(Environment environment, SystemWakeMonitor& wakeMonitor, Timers& timers,
                                 QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_wakeMonitor(wakeMonitor)
    , m_timers(timers)
{
    if (!m_env.clockMs) {
        m_env.clockMs = &SystemClocks::bootTimeMs;
    }
    if (!m_env.wallClockMs) {
        m_env.wallClockMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
    if (!m_env.installationId) {
        m_env.installationId = [] { return QString(); };
    }
    if (!m_env.serverURL) {
        m_env.serverURL = [] { return QString(); };
    }
    if (!m_env.token) {
        m_env.token = [] { return std::optional<QString>(); };
    }

    m_livenessTimer.setInterval(m_env.timing.livenessCheck);
    connect(&m_livenessTimer, &QTimer::timeout, this, &WebSocketClient::checkLiveness);

    // Limits the opening of a socket: started just before open, stopped by handleOpened, and
    // treated as a lost connection when it runs out.
    m_requestTimer.setSingleShot(true);
    m_requestTimer.setInterval(m_env.timing.request);
    connect(&m_requestTimer, &QTimer::timeout, this, &WebSocketClient::handleDisconnect);
}

WebSocketClient::~WebSocketClient()
{
    QObject::disconnect(m_wakeConnection);
    // The socket's signals are cut before it is closed, so the close cannot call back into an
    // object that is being destroyed.
    discardSocket(closeGoingAway);
}

void WebSocketClient::start()
{
    if (m_versionMismatch) {
        return;
    }
    m_isRunning = true;
    // A missing configuration is logged once per start, not again at each retry.
    m_loggedMissingConfiguration = false;
    // A second start while running must not connect the wake signal twice, or one wake would
    // reconnect twice.
    if (!m_wakeConnection) {
        m_wakeConnection =
            connect(&m_wakeMonitor, &SystemWakeMonitor::didWake, this, &WebSocketClient::handleSystemWake);
    }
    connectToRelay();
}

void WebSocketClient::stop()
{
    m_isRunning = false;
    QObject::disconnect(m_wakeConnection);
    m_wakeConnection = {};
    stopTimers();
    discardSocket(closeGoingAway);
    m_lastServerPingAt.reset();
    m_handshakeOpenedAt.reset();
    setStatus(ConnectionStatus::disconnected);
}

void WebSocketClient::reconnectNow()
{
    if (!m_isRunning || m_versionMismatch) {
        return;
    }
    qCInfo(lcRelay).noquote() << QStringLiteral("Installation id changed – reconnecting WebSocket");
    tearDownConnection();
    connectToRelay();
}

std::optional<QUrl> WebSocketClient::makeURL(const QString& serverURL, const QString& installationId,
                                             const QString& version)
{
    QUrl url(serverURL.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"wss" || url.host().isEmpty()) {
        return std::nullopt;
    }
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("uid"), installationId);
    query.addQueryItem(QStringLiteral("v"), version);
    url.setQuery(query);
    return url;
}

void WebSocketClient::connectToRelay()
{
    if (!m_isRunning || m_versionMismatch) {
        return;
    }
    QString token = m_env.token().value_or(QString()).trimmed();
    // Header values end at a line break; a token holding control characters
    // could add headers of its own, so it is never sent.
    const bool tokenUnsafe =
        std::any_of(token.cbegin(), token.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (tokenUnsafe) {
        token.clear();
    }
    const auto url = makeURL(m_env.serverURL(), m_env.installationId(), m_env.version);
    if (!url || token.isEmpty()) {
        logMissingConfiguration(!url, token.isEmpty(), tokenUnsafe);
        setStatus(ConnectionStatus::disconnected);
        // Retrying goes on without a configuration, so an address or token entered later is picked
        // up without another start.
        scheduleReconnect();
        return;
    }

    // A socket still open here would otherwise linger beside the new one.
    stopTimers();
    discardSocket(closeGoingAway);

    setStatus(ConnectionStatus::connecting);
    // discardSocket has already raised the number to outdate the old socket; this second step
    // gives the new one its own. On the first connection the number goes from 0 to 1 there and to
    // 2 here.
    const quint64 generation = ++m_generation;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    socket->setMaxAllowedIncomingMessageSize(maxMessageSize);
    socket->setMaxAllowedIncomingFrameSize(maxMessageSize);
    if (m_env.ssl) {
        socket->setSslConfiguration(*m_env.ssl);
    }
    const auto current = [this, generation] { return generation == m_generation; };
    connect(socket, &QWebSocket::connected, this, [this, current] {
        if (current()) {
            handleOpened();
        }
    });
    // One failure may raise both an error and a disconnect. The first one handled raises the
    // generation and cuts the signals, so a single retry is scheduled.
    connect(socket, &QWebSocket::disconnected, this, [this, current] {
        if (current()) {
            handleDisconnect();
        }
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, current, socket](QAbstractSocket::SocketError) {
                // An error on an open socket is followed by its close; one while
                // opening may not be.
                if (current() && socket->state() != QAbstractSocket::ConnectedState) {
                    handleDisconnect();
                }
            });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, current](const QString& text) {
        if (current()) {
            handleMessage(text.toUtf8());
        }
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, current](const QByteArray& bytes) {
        if (!current()) {
            return;
        }
        if (isValidUtf8(bytes)) {
            handleMessage(bytes);
        }
    });

    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Times left from the previous connection would make checkLiveness judge the new one by them.
    m_lastServerPingAt.reset();
    m_handshakeOpenedAt.reset();
    // The timers start before open, so that if open reports an error at once, handleDisconnect
    // stops them again; started afterwards, they would run on without a socket.
    m_requestTimer.start();
    m_livenessTimer.start();
    socket->open(request);
}

void WebSocketClient::scheduleReconnect()
{
    if (!m_isRunning || m_versionMismatch) {
        return;
    }
    // The wait is passed in seconds: 60'000 ms become 60.0.
    m_reconnectTimer = m_timers.hold(std::chrono::duration<double>(reconnectInterval).count(), false, [this] {
        // Cleared before connecting, because connectToRelay may schedule a retry and store a new
        // handle, which a later reset would drop.
        m_reconnectTimer.reset();
        connectToRelay();
    });
}

// Leaves the status to the caller: a reconnect at once goes on to connecting with no disconnected
// in between, while checkLiveness reports disconnected itself.
void WebSocketClient::tearDownConnection()
{
    stopTimers();
    discardSocket(closeGoingAway);
    m_lastServerPingAt.reset();
    m_handshakeOpenedAt.reset();
}

void WebSocketClient::handleDisconnect()
{
    if (m_versionMismatch) {
        return;
    }
    m_requestTimer.stop();
    m_livenessTimer.stop();
    // The connection is already gone or never opened, so the socket is dropped without a close
    // frame.
    discardSocket(std::nullopt);
    m_lastServerPingAt.reset();
    m_handshakeOpenedAt.reset();
    // Listeners connected directly run inside this call. If one calls stop(), scheduleReconnect
    // sees m_isRunning false and no retry follows.
    setStatus(ConnectionStatus::disconnected);
    scheduleReconnect();
}

void WebSocketClient::handleVersionMismatch()
{
    // Nothing clears this flag again, so start(), wakes and retries do nothing for the rest of
    // this object's life.
    m_versionMismatch = true;
    m_isRunning = false;
    stopTimers();
    discardSocket(closeNormal);
    setStatus(ConnectionStatus::outdated);
}

// A connection can die during sleep without any signal, so the socket is replaced without first
// testing it.
void WebSocketClient::handleSystemWake()
{
    if (!m_isRunning || m_versionMismatch) {
        return;
    }
    qCInfo(lcRelay).noquote() << QStringLiteral("System wake – reconnecting WebSocket");
    tearDownConnection();
    connectToRelay();
}

void WebSocketClient::handleOpened()
{
    m_requestTimer.stop();
    if (m_status == ConnectionStatus::outdated) {
        return;
    }
    // Starts the period in which the relay has to confirm the connection with a ping;
    // checkLiveness compares this time with the handshakeConfirm limit.
    m_handshakeOpenedAt = m_env.clockMs();
    setStatus(ConnectionStatus::connecting);
}

void WebSocketClient::handleMessage(QByteArrayView utf8)
{
    const auto message = RelayMessage::parse(utf8);
    if (!message) {
        return;
    }
    switch (message->type()) {
    case RelayMessage::Type::trigger:
        handleTrigger(message->trigger());
        return;
    case RelayMessage::Type::versionMismatch:
        handleVersionMismatch();
        return;
    case RelayMessage::Type::ping:
        handlePing();
        return;
    }
}

void WebSocketClient::handlePing()
{
    m_lastServerPingAt = m_env.clockMs();
    setStatus(ConnectionStatus::connected);
    // A listener of the status change above may have stopped the client, which leaves no socket to
    // answer on.
    if (!m_socket) {
        return;
    }
    const QString pong = QString::fromLatin1(RelayMessage::pong(m_env.wallClockMs()));
    const qint64 sent = m_socket->sendTextMessage(pong);
    // sendTextMessage returns bytes while size() counts characters. The pong is plain ASCII, so
    // both agree: {"type":"pong","ts":5} is 22 of either.
    if (sent != pong.size()) {
        qCWarning(lcRelay).noquote() << QStringLiteral("WebSocket pong error: ") + m_socket->errorString();
    }
}

void WebSocketClient::handleTrigger(const RelayTrigger& trigger)
{
    // A trigger without a uid is accepted; one naming another installation is dropped silently.
    if (trigger.uid && *trigger.uid != m_env.installationId()) {
        return;
    }
    // A time out of any sensible range counts as none.
    const auto sent = trigger.timestampMs ? Date::fromUnixMilliseconds(*trigger.timestampMs) : std::nullopt;
    const Date timestamp = sent ? *sent : Date::fromUnixSeconds(static_cast<double>(m_env.wallClockMs()) / 1000.0);
    // An unacceptable picture does not hold the trigger back; the event then goes out without one.
    TriggerEvent event(trigger.webhookId, ThumbnailDataUri::accepted(trigger.thumbnail), trigger.alarmName, timestamp);
    emit triggered(event);
}

// Runs at each tick of the liveness timer, so an expired limit is noticed at the next tick, with
// the default interval up to 10 s late.
void WebSocketClient::checkLiveness()
{
    if (!m_isRunning || m_versionMismatch) {
        m_livenessTimer.stop();
        return;
    }
    const RelayLiveness::Limits limits{m_env.timing.handshakeConfirm.count(), m_env.timing.serverPing.count()};
    switch (RelayLiveness::check(m_env.clockMs(), m_handshakeOpenedAt, m_lastServerPingAt, limits)) {
    case RelayLiveness::Verdict::alive:
        return;
    case RelayLiveness::Verdict::handshakeNotConfirmed:
        qCWarning(lcRelay).noquote() << QStringLiteral("WebSocket handshake not confirmed by server – reconnecting");
        break;
    case RelayLiveness::Verdict::serverPingTimeout:
        qCWarning(lcRelay).noquote() << QStringLiteral("WebSocket server ping timeout – reconnecting");
        break;
    }
    tearDownConnection();
    setStatus(ConnectionStatus::disconnected);
    scheduleReconnect();
}

void WebSocketClient::setStatus(ConnectionStatus status)
{
    if (m_status == status) {
        return;
    }
    // Stored before the signal, so a listener that asks status() gets the new value.
    m_status = status;
    emit statusChanged(status);
}

void WebSocketClient::stopTimers()
{
    m_reconnectTimer.reset();
    m_livenessTimer.stop();
    m_requestTimer.stop();
}

void WebSocketClient::discardSocket(std::optional<quint16> closeCode)
{
    // Generation and pointer change before the close, so a signal raised during it finds this
    // socket already outdated.
    ++m_generation;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    if (!socket) {
        return;
    }
    socket->disconnect(this);
    if (closeCode) {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(*closeCode));
    } else {
        socket->abort();
    }
    // This can run inside one of the socket's own signals, for example on a version_mismatch
    // message, so the socket must not be deleted at once.
    socket->deleteLater();
}

void WebSocketClient::logMissingConfiguration(bool missingAddress, bool missingToken, bool unsafeToken)
{
    if (m_loggedMissingConfiguration) {
        return;
    }
    m_loggedMissingConfiguration = true;
    QString what;
    if (missingAddress && missingToken) {
        what = QStringLiteral("no usable relay address and no access token");
    } else if (missingAddress) {
        what = QStringLiteral("no usable relay address");
    } else {
        what = QStringLiteral("no access token");
    }
    // connectToRelay empties such a token, so it also counts as missing and the phrase replaced
    // here is in the text, with or without a missing address.
    if (unsafeToken) {
        what.replace(QStringLiteral("no access token"),
                     QStringLiteral("no usable access token: it holds control characters"));
    }
    qCWarning(lcRelay).noquote() << QStringLiteral("Relay not configured (%1) – staying disconnected").arg(what);
}
