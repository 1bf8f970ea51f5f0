/*
 * Reads and writes a camera's zoom as three JSON numbers, using one key list for both directions.
 */
#include "Models/SavedCameraZoom.h"

#include "Models/JsonNumberFields.h"

namespace {
// The order is binding: fromJson picks numbers by index and write passes the fields in this
// sequence.
constexpr std::array<QStringView, 3> keys{u"scale", u"panOffsetX", u"panOffsetY"};
}

std::optional<SavedCameraZoom> SavedCameraZoom::fromJson(const QJsonValue& value)
{
    const auto numbers = JsonNumberFields::read(value, keys);
    if (!numbers) {
        return std::nullopt;
    }
    return SavedCameraZoom{(*numbers)[0], (*numbers)[1], (*numbers)[2]};
}

void SavedCameraZoom::write(JsonWriter& writer) const
{
    JsonNumberFields::write(writer, keys, {scale, panOffsetX, panOffsetY});
}
