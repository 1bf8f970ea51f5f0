#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

// The connection routing as the wizard needs it.
class OnboardingRouting {
public:
    using HostCompletion = std::function<void(std::optional<QString>)>;

    virtual ~OnboardingRouting() = default;

    // Where the console API for `host` (an address as typed) is reached on
    // the current route, opening a tunnel forward for it when needed; none
    // when neither the direct route nor the tunnel reaches it. Answers
    // later on the main thread, and only while `context` exists.
    virtual void resolveAPIHost(const QString& host, QObject* context, HostCompletion done) = 0;
    // The console settings were rewritten: treat the console as new and
    // evaluate the route again at once.
    virtual void noteSettingsChanged() = 0;
    // Reconnects the application's console session.
    virtual void reconnectSession() = 0;
};
