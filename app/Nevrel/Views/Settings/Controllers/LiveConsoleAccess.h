#pragma once

#include "Views/Settings/Controllers/ConsoleAccess.h"

class ConnectionRouter;
class ProtectSession;

// The console access of the running application: the console session and
// the connection router. The router decides the route before anything
// reaches the console, so the route counts as settled.
class LiveConsoleAccess : public ConsoleAccess {
    Q_OBJECT
public:
    static constexpr double probeTimeoutSeconds = 10.0;

    LiveConsoleAccess(ProtectSession& session, ConnectionRouter& router, QObject* parent = nullptr);

    std::optional<QString> lastError() const override;
    void reconnect() override;
    bool isRouteSettled() const override;
    void resolveAPIHost(const QString& configuredHost, QObject* context, HostCompletion done) override;
    void probeFingerprint(const QString& host, QObject* context, ProbeCompletion done) override;

private:
    ProtectSession& m_session;
    ConnectionRouter& m_router;
};
