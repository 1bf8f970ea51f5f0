#include "Services/Settings/AppConfig.h"

#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QUrl>

QString AppConfig::shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString AppConfig::buildIdentifier()
{
    return QStringLiteral(NEVREL_BUILD_IDENTIFIER);
}

QString AppConfig::defaultRelayHost()
{
    return QStringLiteral(NEVREL_RELAY_HOST);
}

QString AppConfig::defaultWebhookHost()
{
    return QStringLiteral(NEVREL_RELAY_WEBHOOK_BASE);
}

namespace {

QString storedHost(const UserDefaults& defaults, const QString& key, const QString& fallback)
{
    const auto stored = defaults.data(key);
    const QString host = stored ? QString::fromUtf8(*stored).trimmed() : QString();
    return host.isEmpty() ? fallback : host;
}

bool storeHost(UserDefaults& defaults, const QString& key, const QString& host)
{
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty()) {
        defaults.remove(key);
        return true;
    }
    return defaults.setData(key, trimmed.toUtf8());
}

} // namespace

QString AppConfig::relayHost(const UserDefaults& defaults)
{
    return storedHost(defaults, relayHostKey, defaultRelayHost());
}

QString AppConfig::webhookHost(const UserDefaults& defaults)
{
    return storedHost(defaults, webhookHostKey, defaultWebhookHost());
}

bool AppConfig::setRelayHost(UserDefaults& defaults, const QString& host)
{
    return storeHost(defaults, relayHostKey, host);
}

bool AppConfig::setWebhookHost(UserDefaults& defaults, const QString& host)
{
    return storeHost(defaults, webhookHostKey, host);
}

bool AppConfig::relayConfigured(const UserDefaults& defaults)
{
    return !serverURL(relayHost(defaults)).isEmpty();
}

QString AppConfig::defaultWebhookToken()
{
    return QStringLiteral(NEVREL_RELAY_WEBHOOK_TOKEN);
}

QString AppConfig::configuredWebhookToken(const UserDefaults& defaults)
{
    return storedHost(defaults, webhookTokenKey, defaultWebhookToken());
}

QString AppConfig::serverURL(const QString& relayHost)
{
    const QString host = relayHost.trimmed();
    if (host.isEmpty()) {
        return QString();
    }
    return QStringLiteral("wss://") + host + QStringLiteral("/ws");
}

std::optional<QString> AppConfig::webhookURL(const QString& installationId, const QString& slug,
                                             const QString& webhookHost)
{
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(webhookHost.trimmed(), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty()) {
        return std::nullopt;
    }
    base.setPort(webhookPort);
    base.setPath(webhookPath.toString());
    const QString usedSlug = slug.isEmpty() ? webhookSlugPlaceholder.toString() : slug;
    return base.toString() + installationId + QLatin1Char('/') + usedSlug;
}
