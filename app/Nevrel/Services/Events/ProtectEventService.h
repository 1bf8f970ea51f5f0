#pragma once

#include "Models/ConnectionStatus.h"
#include "Models/TriggerEvent.h"
#include "Platform/TimerHandle.h"

#include "AppCore/Date.h"
#include "DurududOzo/Backoff.h"
#include "DurududOzo/EventTracker.h"

#include <QByteArrayView>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class ConnectionRouter;
class EventRuleService;
class ProtectEventSocket;
class ProtectSession;
class SettingsStore;
class SystemWakeMonitor;
class Timers;
class TunnelController;

// The console's own event stream as an event source. Keeps the console's
// event WebSocket open through the console session's client, makes sure
// the console answers pings, and turns every frame into trigger events: the
// event tracker keeps only the detection kinds not yet reported for that
// console event, the event-rule runner sees each such result first, then
// every camera entry of that camera whose trigger kinds are newly met gets
// one trigger event through `triggered`.
//
// Failures are retried after 2, 4, 8 … 60 s; a confirmed connection starts
// the series again. A change of the console client, a wake from sleep and
// a reset of the tunnel's connections restart the stream at once. Every
// socket belongs to one run of the loop; signals of a socket whose run has
// ended are ignored. Main thread only.
class ProtectEventService : public QObject {
    Q_OBJECT
public:
    static constexpr int trackerCapacity = 200;
    static constexpr double backoffBase = 2.0;
    static constexpr double backoffMax = 60.0;
    static constexpr std::chrono::milliseconds pingInterval{30'000};
    static constexpr std::chrono::milliseconds pongTimeout{10'000};
    static constexpr std::chrono::milliseconds noClientRetry{5'000};
    // How long a socket closed by us may take for its closing handshake.
    static constexpr std::chrono::milliseconds closeGrace{2'000};
    static constexpr quint16 closeGoingAway = 1001;

    inline static const QString pongTimeoutText = QStringLiteral("Keine Antwort auf Ping");

    struct Environment {
        SettingsStore& settings;
        ProtectSession& session;
        EventRuleService& rules;
        ConnectionRouter& router;
        SystemWakeMonitor& wakeMonitor;
        TunnelController& tunnel;
        // Runs the retries, pings and their time-outs, and dates console
        // events that carry no start.
        Timers& timers;
    };

    explicit ProtectEventService(Environment environment, QObject* parent = nullptr);
    ~ProtectEventService() override;

    ConnectionStatus status() const { return m_status; }

    // Starts the stream and the restart observers (after stopping them).
    void start();
    // Stops the stream and the observers; status disconnected.
    void stop();

    // The back-off delay in seconds before the pending retry after a
    // failure; nothing when no such retry is waiting.
    std::optional<double> retryDelay() const { return m_retryDelay; }

signals:
    void statusChanged(ConnectionStatus status);
    // Once per camera entry that an event newly fires.
    void triggered(const TriggerEvent& event);

private:
    void startLoop();
    void stopLoop();
    void restart();
    void attemptAfter(double delay);
    void attempt();
    void awaitPong();
    void sendPing();
    void pongArrived();
    void pongMissing();
    void confirm();
    void fail(const QString& reason);
    void received(QByteArrayView bytes);
    void handle(QByteArrayView bytes);
    void discardSocket();
    void setStatus(ConnectionStatus status);

    Environment m_env;
    ConnectionStatus m_status = ConnectionStatus::disconnected;
    EventTracker m_tracker;
    Backoff m_backoff{backoffBase, backoffMax};

    bool m_started = false;
    QList<QMetaObject::Connection> m_observers;

    // The run the current socket and timers belong to.
    quint64 m_run = 0;
    QPointer<ProtectEventSocket> m_socket;
    bool m_awaitingPong = false;
    bool m_keepingAlive = false;
    std::optional<double> m_retryDelay;
    TimerHandle m_attemptTimer;
    TimerHandle m_pongTimer;
    TimerHandle m_keepAliveTimer;
};
