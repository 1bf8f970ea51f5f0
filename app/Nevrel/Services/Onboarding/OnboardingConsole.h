#pragma once

#include "DurududOzo/DiscoveredConsole.h"
#include "DurududOzo/ProtectCamera.h"
#include "DurududOzo/ProtectResult.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the wizard asks of the console: find consoles nearby, read the
// certificate fingerprint without a key, and list the cameras with a key.
// Every `done` is called exactly once, later, on the main thread.
class OnboardingConsole {
public:
    struct KeyCheck {
        QString apiHost;
        QString apiKey;
        // The key is only sent when a pin is given.
        std::optional<QString> pin;
        // Called when the client pinned a certificate it had no pin for.
        std::function<void(const QString&)> onNewFingerprint;
    };

    virtual ~OnboardingConsole() = default;

    virtual void discover(double durationSeconds, std::function<void(QList<DiscoveredConsole>)> done) = 0;
    virtual void probeFingerprint(const QString& apiHost, std::function<void(ProtectResult<QString>)> done) = 0;
    // Reads the console's meta information, then its cameras, with a
    // short-lived client that is invalidated when the check ends.
    virtual void listCameras(const KeyCheck& check, std::function<void(ProtectResult<QList<ProtectCamera>>)> done) = 0;
};
