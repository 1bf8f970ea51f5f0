/*
 * Stores a crop as a JSON object of six numbers and reads it back, both by way of JsonNumberFields
 * and one shared key list.
 */
#include "Models/CameraCrop.h"

#include "Models/JsonNumberFields.h"

namespace {
// The order must match the indexes in fromJson and the value list in write.
constexpr std::array<QStringView, 6> keys{u"x", u"y", u"width", u"height", u"originalWidth", u"originalHeight"};
}

std::optional<CameraCrop> CameraCrop::fromJson(const QJsonValue& value)
{
    const auto n = JsonNumberFields::read(value, keys);
    if (!n) {
        return std::nullopt;
    }
    return CameraCrop{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]};
}

void CameraCrop::write(JsonWriter& writer) const
{
    JsonNumberFields::write(writer, keys, {x, y, width, height, originalWidth, originalHeight});
}
