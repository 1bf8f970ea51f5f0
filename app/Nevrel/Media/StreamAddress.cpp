#include "Media/StreamAddress.h"

std::optional<QUrl> StreamAddress::playableURL(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isPlayable(url))
        return std::nullopt;
    return url;
}

bool StreamAddress::isPlayable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("rtsp") || scheme == QLatin1String("rtsps");
}

QString StreamAddress::hostForLog(const QUrl& url)
{
    const QString host = url.host();
    return host.isEmpty() ? QStringLiteral("unknown") : host;
}
