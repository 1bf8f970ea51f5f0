/*
 * Turns a popup side into its stored text and back. Only left or right survives: any text read as
 * left is written again as "topLeft", whatever height it named.
 */
#include "Models/PopupPosition.h"

#include "AppCore/PopupAnchor.h"

PopupPosition PopupPositions::fromJson(const QJsonValue& value)
{
    if (!value.isString()) {
        return PopupPosition::right;
    }
    return PopupAnchor::sideFromPositionRawValue(value.toString()) == PopupAnchor::Horizontal::leading
               ? PopupPosition::left
               : PopupPosition::right;
}

QString PopupPositions::jsonText(PopupPosition position)
{
    return position == PopupPosition::left ? QStringLiteral("topLeft") : QStringLiteral("topRight");
}

size_t qHash(PopupPosition position, size_t seed) noexcept
{
    // Equal sides have equal raw values and so equal hashes.
    return qHash(PopupPositions::rawValue(position), seed);
}
