#include "Services/Onboarding/StoreOnboardingSettings.h"

#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Tunnel/Store/TunnelStore.h"

StoreOnboardingSettings::StoreOnboardingSettings(SettingsStore& settings, TunnelStore& tunnel,
                                                 KeychainSecretStore& secrets)
    : m_settings(settings)
    , m_tunnel(tunnel)
    , m_secrets(secrets)
{
}

QString StoreOnboardingSettings::protectHost() const
{
    return m_settings.protectHost();
}
void StoreOnboardingSettings::setProtectHost(const QString& host)
{
    m_settings.setProtectHost(host);
}

std::optional<QString> StoreOnboardingSettings::protectCertificateFingerprint() const
{
    return m_settings.protectCertificateFingerprint();
}

void StoreOnboardingSettings::setProtectCertificateFingerprint(const QString& fingerprint)
{
    m_settings.setProtectCertificateFingerprint(fingerprint);
}

void StoreOnboardingSettings::setProtectConsoleName(const QString& name)
{
    m_settings.setProtectConsoleName(name);
}
QString StoreOnboardingSettings::protectAPIKey() const
{
    return m_settings.protectAPIKey();
}
void StoreOnboardingSettings::storeProtectAPIKey(const QString& key, const QString& host, QObject* context,
                                                 std::function<void(bool stored)> done)
{
    m_settings.storeProtectAPIKey(key, host, context, std::move(done));
}
QList<WebhookMapping> StoreOnboardingSettings::mappings() const
{
    return m_settings.mappings();
}
void StoreOnboardingSettings::setMappings(const QList<WebhookMapping>& mappings)
{
    m_settings.setMappings(mappings);
}
bool StoreOnboardingSettings::tunnelConfigured() const
{
    return m_tunnel.record().hasConfiguration();
}

bool StoreOnboardingSettings::keyringServiceMissing() const
{
    return m_secrets.serviceMissing();
}

void StoreOnboardingSettings::watchKeyring(QObject* context, std::function<void()> changed)
{
    // The secrets are read again once a keyring service comes up (or
    // unlocks); the settings take them in before this is told. A service
    // that went away after the start is found gone, and back, by a rewrite.
    QObject::connect(&m_secrets, &KeychainSecretStore::loaded, context, [changed] { changed(); });
    QObject::connect(&m_secrets, &KeychainSecretStore::writeAnswered, context,
                     [changed = std::move(changed)] { changed(); });
}
