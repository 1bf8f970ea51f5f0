/*
 * Reads the stream link reply into a map and picks a link from it by the caller's order of
 * preference.
 */
#include "DurududOzo/RTSPSStreams.h"

#include <QJsonObject>

std::optional<QString> RTSPSStreams::url(const QStringList& qualities) const
{
    // The order of `qualities` decides, not the map's: {"high", "low"} gives the "low" link when
    // "high" is missing.
    for (const QString& quality : qualities) {
        const auto it = urls.constFind(quality);
        if (it != urls.constEnd()) {
            return it.value();
        }
    }
    return std::nullopt;
}

std::optional<RTSPSStreams> RTSPSStreams::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    RTSPSStreams streams;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A dropped null counts as missing, so url() moves on.
        if (it.value().isNull()) {
            continue;
        }
        if (!it.value().isString()) {
            return std::nullopt;
        }
        streams.urls.insert(it.key(), it.value().toString());
    }
    return streams;
}
