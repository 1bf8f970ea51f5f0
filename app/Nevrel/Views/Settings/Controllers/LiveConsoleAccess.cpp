#include "Views/Settings/Controllers/LiveConsoleAccess.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Tunnel/ConnectionRouter.h"

#include "DurududOzo/ProtectClient.h"

#include <QPointer>
#include <QTimer>

LiveConsoleAccess::LiveConsoleAccess(ProtectSession& session, ConnectionRouter& router, QObject* parent)
    : ConsoleAccess(parent)
    , m_session(session)
    , m_router(router)
{
    connect(&m_session, &ProtectSession::lastErrorChanged, this, &ConsoleAccess::changed);
    connect(&m_router, &ConnectionRouter::routeDidChange, this, &ConsoleAccess::changed);
}

std::optional<QString> LiveConsoleAccess::lastError() const
{
    return m_session.lastError();
}

void LiveConsoleAccess::reconnect()
{
    m_session.reconnect();
}

bool LiveConsoleAccess::isRouteSettled() const
{
    return true;
}

void LiveConsoleAccess::resolveAPIHost(const QString& configuredHost, QObject* context, HostCompletion done)
{
    const std::optional<QString> host = m_router.apiHost(configuredHost);
    QTimer::singleShot(0, context, [host, done = std::move(done)] { done(host); });
}

void LiveConsoleAccess::probeFingerprint(const QString& host, QObject* context, ProbeCompletion done)
{
    ProtectClient::probeFingerprint(
        host, context,
        [done = std::move(done)](ProtectResult<QString> result) {
            if (result.ok()) {
                done({result.value(), {}});
            } else {
                done({std::nullopt, result.error().errorDescription()});
            }
        },
        probeTimeoutSeconds);
}
