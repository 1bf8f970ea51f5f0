/*
 * Forwards the settings pages' console questions to the session and the router, and joins their
 * three change signals into the one `changed` signal of the base class. Error and route state are
 * read afresh on each call, nothing is cached here. Both objects are held by reference, so they
 * must outlive this one.
 */
#include "Views/Settings/Controllers/LiveConsoleAccess.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include "DurududOzo/ProtectClient.h"

#include <QPointer>

LiveConsoleAccess::LiveConsoleAccess(ProtectSession& session, ConnectionRouter& router, QObject* parent)
    : ConsoleAccess(parent)
    , m_session(session)
    , m_router(router)
{
    connect(&m_session, &ProtectSession::lastErrorChanged, this, &ConsoleAccess::changed);
    connect(&m_router, &ConnectionRouter::routeDidChange, this, &ConsoleAccess::changed);
    connect(&m_router, &ConnectionRouter::routeSettledChanged, this, &ConsoleAccess::changed);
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
    return m_router.isRouteSettled();
}

void LiveConsoleAccess::resolveAPIHost(const QString& configuredHost, QObject* context, HostCompletion done)
{
    m_router.resolveAPIHost(configuredHost, context, std::move(done));
}

void LiveConsoleAccess::probeFingerprint(const QString& host, QObject* context, ProbeCompletion done)
{
    // The completion gets either a fingerprint with an empty error text or no fingerprint with the
    // error's description, so the optional alone tells success from failure.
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
