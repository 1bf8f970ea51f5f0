/*
 * Keeps an optional width and height for a popup and converts them from typed text, older entries
 * and JSON. Sides given to the constructor pass through validSide, so a zero, negative or
 * non-finite one becomes absent. The lower limit minimumValue is not applied here; PopupSizing
 * does that.
 */
#include "AppCore/PopupSizeOverride.h"

#include "AppCore/DigitText.h"
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <cmath>

namespace {

std::optional<double> validSide(std::optional<double> side)
{
    if (!side || !std::isfinite(*side) || !(*side > 0.0)) {
        return std::nullopt;
    }
    return side;
}

} // namespace

PopupSizeOverride::PopupSizeOverride(std::optional<double> width, std::optional<double> height)
    : m_width(validSide(width))
    , m_height(validSide(height))
{
}

PopupSizeOverride PopupSizeOverride::migrated(double width, double height)
{
    const PopupSizeOverride stored(width, height);
    // Only an exact match of both sides counts: 480 by 270 turns automatic, 480 by 300 is kept.
    return stored == legacyDefault() ? automatic() : stored;
}

std::optional<double> PopupSizeOverride::valueFromText(QStringView text)
{
    const long long value = DigitText::firstDigits(text, 5);
    if (value > 0) {
        return static_cast<double>(value);
    }
    return std::nullopt;
}

std::optional<PopupSizeOverride> PopupSizeOverride::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    return PopupSizeOverride(JsonRead::number(object, u"width").optional(),
                             JsonRead::number(object, u"height").optional());
}

QJsonObject PopupSizeOverride::toJson() const
{
    QJsonObject object;
    if (m_width)
        object.insert("width", *m_width);
    if (m_height)
        object.insert("height", *m_height);
    return object;
}

// Streams the same fields under the same rules as toJson, so the two must change together.
void PopupSizeOverride::write(JsonWriter& writer) const
{
    writer.beginObject();
    if (m_width)
        writer.field(u"width", *m_width);
    if (m_height)
        writer.field(u"height", *m_height);
    writer.endObject();
}
