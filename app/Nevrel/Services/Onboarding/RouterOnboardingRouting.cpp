#include "Services/Onboarding/RouterOnboardingRouting.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

RouterOnboardingRouting::RouterOnboardingRouting(ConnectionRouter& router, ProtectSession& session,
                                                 std::function<void()> settingsChanged)
    : m_router(router)
    , m_session(session)
    , m_settingsChanged(std::move(settingsChanged))
{
}

void RouterOnboardingRouting::resolveAPIHost(const QString& host, QObject* context, HostCompletion done)
{
    m_router.resolveAPIHost(host, context, std::move(done));
}

void RouterOnboardingRouting::noteSettingsChanged()
{
    if (m_settingsChanged)
        m_settingsChanged();
}

void RouterOnboardingRouting::reconnectSession()
{
    m_session.reconnect();
}
