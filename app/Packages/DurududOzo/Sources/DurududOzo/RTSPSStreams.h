#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The console's stream links of one camera: quality name ("high", "medium",
// "low") to RTSPS link.
struct RTSPSStreams {
    QMap<QString, QString> urls;

    // The link of the first quality in `qualities` that the reply holds.
    std::optional<QString> url(const QStringList& qualities) const;

    // The reply is one object of texts and nulls; nulls are dropped, any
    // other value (or a reply that is no object) fails.
    static std::optional<RTSPSStreams> fromJson(const QJsonValue& value);

    bool operator==(const RTSPSStreams&) const = default;
};
