/*
 * Reads and writes the second settings record, which consists of two keyed maps and no global
 * fields. Each level checks that its value is a JSON object, then reads its fields separately. Key
 * names must match between the reading and the writing side, or a field is lost on the next round
 * trip.
 */
#include "AppCore/SettingsExtensionsV3.h"

#include "AppCore/JsonWriter.h"
#include "AppCore/SideRecordJson.h"

std::optional<SettingsExtensionsV3::Mapping> SettingsExtensionsV3::Mapping::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    Mapping m;
    m.showNameAndTime = SideRecordJson::boolean(o, u"showNameAndTime");
    m.size = SideRecordJson::nested(o, u"size", &PopupSizeOverride::fromJson);
    m.eventRules = SideRecordJson::nested(o, u"eventRules", &EventRuleList::fromJson);
    m.streamQuality = SideRecordJson::nested(o, u"streamQuality", &StreamQualities::fromJson);
    return m;
}

QJsonObject SettingsExtensionsV3::Mapping::toJson() const
{
    QJsonObject o;
    SideRecordJson::put(o, "showNameAndTime", showNameAndTime);
    if (size)
        o.insert("size", size->toJson());
    if (eventRules)
        o.insert("eventRules", eventRules->toJson());
    // The quality is written through a helper taking the value, so it is dereferenced only once
    // known to be set.
    if (streamQuality)
        o.insert("streamQuality", StreamQualities::toJson(*streamQuality));
    return o;
}

std::optional<SettingsExtensionsV3::Action> SettingsExtensionsV3::Action::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    // An object without a sound still yields an Action rather than nothing. The entry has to
    // survive, since its presence without a sound carries meaning.
    return Action{SideRecordJson::string(value.toObject(), u"soundId")};
}

QJsonObject SettingsExtensionsV3::Action::toJson() const
{
    QJsonObject o;
    SideRecordJson::put(o, "soundId", soundId);
    return o;
}

std::optional<SettingsExtensionsV3> SettingsExtensionsV3::decode(const std::optional<QByteArray>& bytes)
{
    return SideRecordJson::decode<SettingsExtensionsV3>(bytes);
}

std::optional<SettingsExtensionsV3> SettingsExtensionsV3::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    return SettingsExtensionsV3{SideRecordJson::map<Mapping>(o, u"mappings"),
                                SideRecordJson::map<Action>(o, u"actions")};
}

QJsonObject SettingsExtensionsV3::toJson() const
{
    // Both keys are written even when their maps are empty.
    return QJsonObject{{"mappings", SideRecordJson::mapToJson(mappings)},
                       {"actions", SideRecordJson::mapToJson(actions)}};
}

std::optional<QByteArray> SettingsExtensionsV3::encoded() const
{
    return JsonWriter::encode(toJson());
}
