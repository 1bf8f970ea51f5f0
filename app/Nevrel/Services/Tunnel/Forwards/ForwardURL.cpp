/*
 * Parses addresses with QUrl to find the server a forward must lead to, and builds the loopback
 * address that replaces it. Both target methods strip IPv6 brackets and refuse an empty host
 * before making the target. `rewrite` then takes the original address and the local port of a
 * forward.
 */
#include "Services/Tunnel/Forwards/ForwardURL.h"

#include "Services/Tunnel/Policy/TunnelHostText.h"

#include "DurududOzo/ProtectClient.h"

#include <QUrl>

std::optional<ForwardTarget> ForwardURL::apiTarget(const QString& consoleHost)
{
    const std::optional<QUrl> base = ProtectClient::baseURL(consoleHost);
    if (!base || !base->isValid()) {
        return std::nullopt;
    }
    const QString host = TunnelHostText::withoutBrackets(base->host());
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return ForwardTarget::make(host, base->port(443));
}

std::optional<ForwardTarget> ForwardURL::streamTarget(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("rtsp")) {
        return std::nullopt;
    }
    const QString host = TunnelHostText::withoutBrackets(parsed.host());
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return ForwardTarget::make(host, parsed.port(554));
}

QString ForwardURL::localHost(int port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

std::optional<QString> ForwardURL::rewrite(const QString& url, int localPort)
{
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return std::nullopt;
    }
    parsed.setHost(QStringLiteral("127.0.0.1"));
    parsed.setPort(localPort);
    // Checked again because setPort makes the address invalid for a port out of range, such as
    // 70000.
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // Fully encoded text keeps an escaped character such as %40 in a password from turning into a
    // delimiter.
    const QString text = parsed.toString(QUrl::FullyEncoded);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}
