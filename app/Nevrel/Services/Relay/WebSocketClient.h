#pragma once

#include "Models/ConnectionStatus.h"
#include "Models/TriggerEvent.h"
#include "Platform/TimerHandle.h"
#include "Services/Relay/RelayMessage.h"

#include <QByteArrayView>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QWebSocket;
class SecretStore;
class SystemWakeMonitor;
class Timers;
class UserDefaults;

// The application's client of the relay server. The relay passes every call
// of a camera entry's webhook address on as a "trigger" message over one
// long-lived WebSocket; this client keeps that socket open while it runs,
// answers the relay's pings, leaves a relay that stops pinging, reconnects
// after failures (after a fixed minute) and at once after a wake from sleep,
// and hands every trigger meant for this installation on through `triggered`.
//
// Every socket gets a generation; callbacks of a socket that is no longer
// the current one are ignored, so a late close or open of a torn-down
// socket never touches its successor or the status.
class WebSocketClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reconnectInterval{60'000};
    static constexpr std::chrono::milliseconds serverPingTimeout{100'000};
    static constexpr std::chrono::milliseconds handshakeConfirmTimeout{15'000};
    static constexpr std::chrono::milliseconds livenessCheckInterval{10'000};
    static constexpr std::chrono::milliseconds requestTimeout{60'000};
    // The largest message the relay may send: a trigger with the largest
    // picture passed on, and room for its other fields. A longer one ends
    // the connection.
    static constexpr quint64 maxMessageSize = 3 * 1024 * 1024;

    struct Timing {
        std::chrono::milliseconds serverPing = serverPingTimeout;
        std::chrono::milliseconds handshakeConfirm = handshakeConfirmTimeout;
        std::chrono::milliseconds livenessCheck = livenessCheckInterval;
        std::chrono::milliseconds request = requestTimeout;
    };

    // What the client reads from the rest of the application.
    struct Environment {
        // The installation id (32 lower-case hex digits) of the settings.
        std::function<QString()> installationId;
        // The relay's WebSocket address, "wss://host/ws".
        std::function<QString()> serverURL;
        // The relay access token from the keychain store; nothing when unset.
        std::function<std::optional<QString>()> token;
        // Sent as "v"; the relay answers "version_mismatch" to builds it
        // no longer serves.
        QString version;
        // TLS settings of the socket; nothing keeps the defaults, which check
        // the relay's certificate against the system's trust store.
        std::optional<QSslConfiguration> ssl;
        Timing timing;
        // Clock of the liveness checks, in milliseconds; it keeps counting
        // during sleep and never jumps with the wall clock.
        std::function<qint64()> clockMs;
        // Wall clock in milliseconds since 1970 (pong stamps, triggers
        // without a time).
        std::function<qint64()> wallClockMs;

        // The application's settings: relay address from the user defaults
        // over the build defaults, token from the secret store, the system
        // clocks. Both stores must outlive the client.
        static Environment standard(UserDefaults& defaults, SecretStore& secrets,
                                    std::function<QString()> installationId);
    };

    // Close codes.
    static constexpr quint16 closeNormal = 1000;
    static constexpr quint16 closeGoingAway = 1001;

    // `timers` runs the wait before a reconnect.
    WebSocketClient(Environment environment, SystemWakeMonitor& wakeMonitor, Timers& timers, QObject* parent = nullptr);
    ~WebSocketClient() override;

    ConnectionStatus status() const { return m_status; }
    bool isRunning() const { return m_isRunning; }
    // The relay refused this build; the client stays stopped from then on.
    bool versionMismatch() const { return m_versionMismatch; }

    // Starts the connection and watches for wakes; does nothing after a
    // version mismatch.
    void start();
    // Stops everything and closes the socket with 1001; status disconnected.
    void stop();
    // The installation id changed: while running, closes the socket and
    // connects again at once under the id the environment now gives.
    // Does nothing while stopped.
    void reconnectNow();

    // The connection address: the server address with "uid" and "v" query
    // items appended. Nothing unless it is a wss address with a host: the
    // token travels only over TLS.
    static std::optional<QUrl> makeURL(const QString& serverURL, const QString& installationId, const QString& version);

signals:
    void statusChanged(ConnectionStatus status);
    // Every accepted trigger.
    void triggered(const TriggerEvent& event);

private:
    void connectToRelay();
    void scheduleReconnect();
    void tearDownConnection();
    void handleDisconnect();
    void handleVersionMismatch();
    void handleSystemWake();
    void handleOpened();
    void handleMessage(QByteArrayView utf8);
    void handlePing();
    void handleTrigger(const RelayTrigger& trigger);
    void checkLiveness();

    void setStatus(ConnectionStatus status);
    void stopTimers();
    // Makes the current socket stale and disposes of it: with a close frame
    // carrying `closeCode`, or dropped without one.
    void discardSocket(std::optional<quint16> closeCode);
    void logMissingConfiguration(bool missingAddress, bool missingToken, bool unsafeToken = false);

    Environment m_env;
    ConnectionStatus m_status = ConnectionStatus::disconnected;
    bool m_isRunning = false;
    bool m_versionMismatch = false;
    bool m_loggedMissingConfiguration = false;

    QWebSocket* m_socket = nullptr;
    quint64 m_generation = 0;
    std::optional<qint64> m_lastServerPingAt;
    std::optional<qint64> m_handshakeOpenedAt;

    TimerHandle m_reconnectTimer;
    QTimer m_livenessTimer;
    QTimer m_requestTimer;
    SystemWakeMonitor& m_wakeMonitor;
    Timers& m_timers;
    QMetaObject::Connection m_wakeConnection;
};
