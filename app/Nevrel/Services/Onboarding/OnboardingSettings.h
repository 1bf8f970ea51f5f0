#pragma once

#include "Models/WebhookMapping.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The stored settings the wizard reads and writes. Every setter persists.
class OnboardingSettings {
public:
    virtual ~OnboardingSettings() = default;

    virtual QString protectHost() const = 0;
    virtual void setProtectHost(const QString& host) = 0;
    virtual std::optional<QString> protectCertificateFingerprint() const = 0;
    virtual void setProtectCertificateFingerprint(const QString& fingerprint) = 0;
    virtual void setProtectConsoleName(const QString& name) = 0;
    virtual QString protectAPIKey() const = 0;
    // Stores the key for the console at `host` (the empty text removes it)
    // and answers later, while `context` exists, whether the keychain holds
    // it; a refused key leaves the one stored before.
    virtual void storeProtectAPIKey(const QString& key, const QString& host, QObject* context,
                                    std::function<void(bool stored)> done) = 0;
    virtual QList<WebhookMapping> mappings() const = 0;
    virtual void setMappings(const QList<WebhookMapping>& mappings) = 0;
    virtual bool tunnelConfigured() const = 0;
    // No keyring service runs on the desktop (and none can be started) to
    // keep a key in: storing one is refused until one is started.
    virtual bool keyringServiceMissing() const = 0;
    // Calls `changed`, while `context` exists, whenever a keyring service
    // may have come up or gone.
    virtual void watchKeyring(QObject* context, std::function<void()> changed) = 0;
};
