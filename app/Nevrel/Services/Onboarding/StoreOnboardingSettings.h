#pragma once

#include "Services/Onboarding/OnboardingSettings.h"

class KeychainSecretStore;
class SettingsStore;
class TunnelStore;

// The wizard's view of the settings store, the tunnel store and the
// secrets' keychain.
class StoreOnboardingSettings : public OnboardingSettings {
public:
    StoreOnboardingSettings(SettingsStore& settings, TunnelStore& tunnel, KeychainSecretStore& secrets);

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
    bool keyringServiceMissing() const override;
    void watchKeyring(QObject* context, std::function<void()> changed) override;

private:
    SettingsStore& m_settings;
    TunnelStore& m_tunnel;
    KeychainSecretStore& m_secrets;
};
