#pragma once

#include "Services/Onboarding/OnboardingSettings.h"

class SettingsStore;
class TunnelStore;

// The wizard's view of the settings store and the tunnel store.
class StoreOnboardingSettings : public OnboardingSettings {
public:
    StoreOnboardingSettings(SettingsStore& settings, TunnelStore& tunnel);

    QString protectHost() const override;
    void setProtectHost(const QString& host) override;
    std::optional<QString> protectCertificateFingerprint() const override;
    void setProtectCertificateFingerprint(const QString& fingerprint) override;
    void setProtectConsoleName(const QString& name) override;
    QString protectAPIKey() const override;
    void storeProtectAPIKey(const QString& key, const QString& host, QObject* context,
                            std::function<void(bool stored)> done) override;
    QList<WebhookMapping> mappings() const override;
    void setMappings(const QList<WebhookMapping>& mappings) override;
    bool tunnelConfigured() const override;

private:
    SettingsStore& m_settings;
    TunnelStore& m_tunnel;
};
