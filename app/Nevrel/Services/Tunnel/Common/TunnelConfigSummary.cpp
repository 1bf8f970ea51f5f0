#include "Services/Tunnel/Common/TunnelConfigSummary.h"

#include "Services/Tunnel/Common/TunnelReplyFields.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

std::optional<TunnelConfigSummary> TunnelConfigSummary::fromJson(const QJsonValue& value)
{
    const JsonField<QJsonObject> object = JsonRead::object(value);
    if (!object.isPresent()) {
        return std::nullopt;
    }
    const QJsonObject& o = object.value;
    TunnelConfigSummary summary;
    const bool ok = TunnelReplyFields::optionalString(o, u"endpoint", summary.endpoint) &&
                    TunnelReplyFields::optionalStrings(o, u"addresses", summary.addresses) &&
                    TunnelReplyFields::optionalStrings(o, u"allowedIPs", summary.allowedIPs) &&
                    TunnelReplyFields::optionalStrings(o, u"dns", summary.dns) &&
                    TunnelReplyFields::optionalStrings(o, u"warnings", summary.warnings);
    if (!ok) {
        return std::nullopt;
    }
    return summary;
}

void TunnelConfigSummary::write(JsonWriter& writer) const
{
    const auto list = [&writer](QStringView key, const QStringList& values) {
        writer.key(key).beginArray();
        for (const QString& v : values) {
            writer.value(v);
        }
        writer.endArray();
    };
    writer.beginObject();
    writer.field(u"endpoint", endpoint);
    list(u"addresses", addresses);
    list(u"allowedIPs", allowedIPs);
    list(u"dns", dns);
    list(u"warnings", warnings);
    writer.endObject();
}
