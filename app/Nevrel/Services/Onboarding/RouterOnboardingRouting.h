#pragma once

#include "Services/Onboarding/OnboardingRouting.h"

#include <functional>

class ConnectionRouter;
class ProtectSession;

// The wizard's view of the connection router and the console session.
// `settingsChanged` runs the router's settings-changed step.
class RouterOnboardingRouting : public OnboardingRouting {
public:
    RouterOnboardingRouting(ConnectionRouter& router, ProtectSession& session, std::function<void()> settingsChanged);

    void resolveAPIHost(const QString& host, QObject* context, HostCompletion done) override;
    void noteSettingsChanged() override;
    void reconnectSession() override;

private:
    ConnectionRouter& m_router;
    ProtectSession& m_session;
    std::function<void()> m_settingsChanged;
};
