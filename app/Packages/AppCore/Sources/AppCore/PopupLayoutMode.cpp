/*
 * Converts the layout mode to its stored text and its German label, and reads it back with
 * miniature as the fallback.
 */
#include "AppCore/PopupLayoutMode.h"

QString PopupLayoutModes::rawValue(PopupLayoutMode mode)
{
    return mode == PopupLayoutMode::full ? QStringLiteral("full") : QStringLiteral("miniature");
}

QString PopupLayoutModes::label(PopupLayoutMode mode)
{
    return mode == PopupLayoutMode::full ? QStringLiteral("Voll") : QStringLiteral("Miniatur");
}

PopupLayoutMode PopupLayoutModes::fromRawValue(QStringView raw)
{
    // The comparison is case-sensitive, so "Full" reads as miniature.
    return raw == u"full" ? PopupLayoutMode::full : PopupLayoutMode::miniature;
}

PopupLayoutMode PopupLayoutModes::fromJson(const QJsonValue& value)
{
    if (!value.isString()) {
        return PopupLayoutMode::miniature;
    }
    return fromRawValue(value.toString());
}
