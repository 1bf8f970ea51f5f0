/*
 * Converts the tunnel record to and from its JSON bytes and clears it when its text is gone.
 * decode() reads each field on its own, encoded() leaves out the optionals that hold nothing, and
 * reconciled() returns a copy, so the caller has to store and persist the result.
 */
#include "Services/Tunnel/Store/TunnelRecord.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

TunnelRecord TunnelRecord::decode(const std::optional<QByteArray>& data)
{
    if (!data) {
        return {};
    }
    const std::optional<QJsonObject> object = JsonRead::parseObject(*data);
    if (!object) {
        return {};
    }
    TunnelRecord record;
    if (const JsonField<QString> mode = JsonRead::string(*object, u"mode"); mode.isPresent()) {
        // A mode that is not recognised becomes automatic, the same as a missing one.
        record.mode = TunnelModes::fromRawValue(mode.value).value_or(TunnelMode::automatic);
    }
    record.fileName = JsonRead::string(*object, u"fileName").optional();
    // A summary that is present but does not decode leaves the record without one, while the file
    // name and mode survive.
    if (JsonRead::stateOf(*object, u"summary") == JsonFieldState::Present) {
        record.summary = TunnelConfigSummary::fromJson(object->value(u"summary"));
    }
    if (JsonRead::stateOf(*object, u"lastConnection") == JsonFieldState::Present) {
        record.lastConnection = TunnelLastConnection::fromJson(object->value(u"lastConnection"));
    }
    return record;
}

std::optional<QByteArray> TunnelRecord::encoded() const
{
    JsonWriter writer;
    writer.beginObject();
    writer.field(u"mode", TunnelModes::rawValue(mode));
    if (fileName) {
        writer.field(u"fileName", *fileName);
    }
    if (summary) {
        writer.key(u"summary");
        summary->write(writer);
    }
    if (lastConnection) {
        writer.key(u"lastConnection");
        lastConnection->write(writer);
    }
    writer.endObject();
    return writer.finish();
}

TunnelRecord TunnelRecord::reconciled(bool hasKeychainItem) const
{
    if (hasKeychainItem || !namesConfiguration()) {
        return *this;
    }
    return TunnelRecord{mode, std::nullopt, std::nullopt, std::nullopt};
}
