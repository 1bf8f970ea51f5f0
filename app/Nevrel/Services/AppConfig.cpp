/*
 * Reads the version and build settings and assembles the relay's WebSocket and webhook addresses
 * from them.
 */
#include "Services/AppConfig.h"

#include <QCoreApplication>
#include <QUrl>

QString AppConfig::shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString AppConfig::buildIdentifier()
{
    // QStringLiteral works at compile time, so this macro and the two host macros below must
    // expand to string literals.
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
    // Strict mode refuses a host with characters that do not belong in one, such as "host:80",
    // instead of repairing it.
    base.setHost(webhookHost.trimmed(), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty()) {
        return std::nullopt;
    }
    base.setPort(webhookPort);
    base.setPath(webhookPath.toString());
    const QString usedSlug = slug.isEmpty() ? webhookSlugPlaceholder.toString() : slug;
    // Appended as plain text after the URL is built, so QUrl does not percent-encode the
    // placeholder's angle brackets.
    return base.toString() + installationId + QLatin1Char('/') + usedSlug;
}
