/*
 * Accepts a reply only as an object whose applicationVersion JsonRead reports as present, and
 * otherwise gives none.
 */
#include "DurududOzo/ProtectMetaInfo.h"

#include "AppCore/JsonRead.h"

std::optional<ProtectMetaInfo> ProtectMetaInfo::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const auto version = JsonRead::string(value.toObject(), u"applicationVersion");
    if (!version.isPresent()) {
        return std::nullopt;
    }
    return ProtectMetaInfo{version.value};
}
