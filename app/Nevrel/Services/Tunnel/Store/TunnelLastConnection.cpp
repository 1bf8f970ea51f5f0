/*
 * Reads and writes the last working connection as a small JSON object. fromJson() is all or
 * nothing: the caller gets both values or nullopt. write() uses the same two keys, so its output
 * can be read back.
 */
#include "Services/Tunnel/Store/TunnelLastConnection.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

std::optional<TunnelLastConnection> TunnelLastConnection::fromJson(const QJsonValue& value)
{
    const JsonField<QJsonObject> object = JsonRead::object(value);
    if (!object.isPresent()) {
        return std::nullopt;
    }
    const JsonField<Date> date = JsonRead::date(object.value, u"date");
    const JsonField<QString> via = JsonRead::string(object.value, u"via");
    if (!date.isPresent() || !via.isPresent()) {
        return std::nullopt;
    }
    // An unknown raw value drops the whole entry instead of falling back to NetworkKind::other.
    const std::optional<NetworkKind> kind = NetworkKinds::fromRawValue(via.value);
    if (!kind) {
        return std::nullopt;
    }
    return TunnelLastConnection{date.value, *kind};
}

void TunnelLastConnection::write(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field(u"date", date);
    writer.field(u"via", NetworkKinds::rawValue(via));
    writer.endObject();
}
