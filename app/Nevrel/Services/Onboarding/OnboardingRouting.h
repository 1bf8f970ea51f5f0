#pragma once

#include <QString>

#include <optional>

// The connection routing as the wizard needs it.
class OnboardingRouting {
public:
    virtual ~OnboardingRouting() = default;

    // Where the console API for `host` is reached on the current route;
    // none when the tunnel has no forward for it.
    virtual std::optional<QString> resolveAPIHost(const QString& host) = 0;
    // The console settings were rewritten: treat the console as new and
    // evaluate the route again at once.
    virtual void noteSettingsChanged() = 0;
    // Reconnects the application's console session.
    virtual void reconnectSession() = 0;
};
