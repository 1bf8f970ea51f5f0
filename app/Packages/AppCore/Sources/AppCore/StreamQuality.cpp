/*
 * Converts stream qualities to and from their stored names, and supplies German labels and the
 * order in which to try alternatives. JSON reading only checks for a string and then relies on the
 * same exact name match as other text.
 */
#include "AppCore/StreamQuality.h"

std::optional<StreamQuality> StreamQualities::fromRawValue(QStringView raw)
{
    // Case matters: "High" matches none of the names and gives nothing.
    if (raw == u"high")
        return StreamQuality::high;
    if (raw == u"medium")
        return StreamQuality::medium;
    if (raw == u"low")
        return StreamQuality::low;
    return std::nullopt;
}

QString StreamQualities::rawValue(StreamQuality quality)
{
    switch (quality) {
    case StreamQuality::high:
        return QStringLiteral("high");
    case StreamQuality::medium:
        return QStringLiteral("medium");
    case StreamQuality::low:
        return QStringLiteral("low");
    }
    // Reached only by a number outside the enum; such a value is written as medium, whereas
    // label() gives an empty text.
    return QStringLiteral("medium");
}

QString StreamQualities::label(StreamQuality quality)
{
    switch (quality) {
    case StreamQuality::high:
        return QStringLiteral("Hoch");
    case StreamQuality::medium:
        return QStringLiteral("Mittel");
    case StreamQuality::low:
        return QStringLiteral("Niedrig");
    }
    return QString();
}

QStringList StreamQualities::fallbackOrder(StreamQuality quality)
{
    switch (quality) {
    case StreamQuality::high:
        return {"high", "medium", "low"};
    case StreamQuality::medium:
        // Medium tries high before low, so the better neighbour comes first.
        return {"medium", "high", "low"};
    case StreamQuality::low:
        return {"low", "medium", "high"};
    }
    return {};
}

std::optional<StreamQuality> StreamQualities::fromJson(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    return fromRawValue(value.toString());
}
