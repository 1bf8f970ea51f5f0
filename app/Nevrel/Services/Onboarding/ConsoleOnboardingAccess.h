#pragma once

#include "Services/Onboarding/OnboardingConsole.h"

#include <QObject>

// The wizard's console access on the real network: discovery, the keyless
// fingerprint probe, and a short-lived client per key check.
class ConsoleOnboardingAccess
    : public QObject
    , public OnboardingConsole {
    Q_OBJECT
public:
    static constexpr double requestTimeoutSeconds = 10.0;

    explicit ConsoleOnboardingAccess(QObject* parent = nullptr);

    void discover(double durationSeconds, std::function<void(QList<DiscoveredConsole>)> done) override;
    void probeFingerprint(const QString& apiHost, std::function<void(ProtectResult<QString>)> done) override;
    void listCameras(const KeyCheck& check, std::function<void(ProtectResult<QList<ProtectCamera>>)> done) override;
};
