#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Stream addresses carry access tokens in their path or query, so they are
// only ever opened when they are RTSP and only ever logged by host.
class StreamAddress {
public:
    // The address as a URL when it is an rtsp or rtsps address with a host;
    // anything else (other schemes, relative or malformed text) gives none.
    static std::optional<QUrl> playableURL(const QString& text);
    static bool isPlayable(const QUrl& url);

    // What a log line may show of an address: its host, or "unknown".
    static QString hostForLog(const QUrl& url);
};
