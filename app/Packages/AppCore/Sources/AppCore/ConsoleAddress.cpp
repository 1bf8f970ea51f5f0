/*
 * Lets QUrl parse the typed address and keeps only host and port.
 */
#include "AppCore/ConsoleAddress.h"

#include <QUrl>

std::optional<QString> ConsoleAddress::canonicalHost(const QString& host)
{
    QString text = host.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // QUrl finds a host only after a scheme, so a bare name needs one first.
    if (!text.contains(QLatin1String("://"))) {
        text.prepend(QLatin1String("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    QString canonical = url.isValid() ? url.host().toLower() : QString();
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    // Brackets keep the colons of an IPv6 host apart from the one before the port.
    if (canonical.contains(QLatin1Char(':')) && !canonical.startsWith(QLatin1Char('['))) {
        canonical = QLatin1Char('[') + canonical + QLatin1Char(']');
    }
    const int port = url.port();
    // port() is -1 when the address names none.
    if (port < 0 || port == 443) {
        return canonical;
    }
    return canonical + QLatin1Char(':') + QString::number(port);
}
