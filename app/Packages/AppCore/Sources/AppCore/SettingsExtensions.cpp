/*
 * Converts the settings record between its struct, a JSON object and bytes, and filters its
 * per-key maps. Reading picks known keys out of the object one by one, and writing inserts them
 * again under the same names, so each key text must stay identical in both directions. A key that
 * is not read here has no place in the struct and is lost when the record is written back.
 * Encoding goes through the JSON object form.
 */
#include "AppCore/SettingsExtensions.h"

#include "AppCore/JsonWriter.h"
#include "AppCore/SideRecordJson.h"

std::optional<SettingsExtensions::Mapping> SettingsExtensions::Mapping::fromJson(const QJsonValue& value)
{
    // Only a value that is not an object rejects the entry. An object with none of the known keys
    // still gives a Mapping, with its fields unset.
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    Mapping m;
    m.protectCameraId = SideRecordJson::string(o, u"protectCameraId");
    m.triggers = SideRecordJson::strings(o, u"triggers");
    m.webhookTriggerEnabled = SideRecordJson::boolean(o, u"webhookTriggerEnabled");
    m.chimeOnOpen = SideRecordJson::boolean(o, u"chimeOnOpen");
    m.showNameAndTime = SideRecordJson::boolean(o, u"showNameAndTime");
    m.size = SideRecordJson::nested(o, u"size", &PopupSizeOverride::fromJson);
    m.eventRules = SideRecordJson::nested(o, u"eventRules", &EventRuleList::fromJson);
    return m;
}

QJsonObject SettingsExtensions::Mapping::toJson() const
{
    QJsonObject o;
    SideRecordJson::put(o, "protectCameraId", protectCameraId);
    SideRecordJson::put(o, "triggers", triggers);
    SideRecordJson::put(o, "webhookTriggerEnabled", webhookTriggerEnabled);
    SideRecordJson::put(o, "chimeOnOpen", chimeOnOpen);
    SideRecordJson::put(o, "showNameAndTime", showNameAndTime);
    // Tests whether a size is set, not what it holds. An unset one leaves the key out, so absence
    // survives a write and a later read.
    if (size)
        o.insert("size", size->toJson());
    if (eventRules)
        o.insert("eventRules", eventRules->toJson());
    return o;
}

std::optional<SettingsExtensions::Action> SettingsExtensions::Action::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    // The values fill the fields by position, so their order must match the declaration in Action.
    // Swapping the icon and the sound would still compile, since both are optional strings.
    return Action{SideRecordJson::string(o, u"icon"), SideRecordJson::boolean(o, u"confirmBeforeRun"),
                  SideRecordJson::string(o, u"soundId")};
}

QJsonObject SettingsExtensions::Action::toJson() const
{
    QJsonObject o;
    SideRecordJson::put(o, "icon", icon);
    SideRecordJson::put(o, "confirmBeforeRun", confirmBeforeRun);
    SideRecordJson::put(o, "soundId", soundId);
    return o;
}

std::optional<SettingsExtensions> SettingsExtensions::decode(const std::optional<QByteArray>& bytes)
{
    return SideRecordJson::decode<SettingsExtensions>(bytes);
}

std::optional<SettingsExtensions> SettingsExtensions::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    SettingsExtensions r;
    r.protectHost = SideRecordJson::string(o, u"protectHost");
    r.protectCertificateFingerprint = SideRecordJson::string(o, u"protectCertificateFingerprint");
    r.protectConsoleName = SideRecordJson::string(o, u"protectConsoleName");
    r.muteSchedule = SideRecordJson::nested(o, u"muteSchedule", &MuteSchedule::fromJson);
    r.muteShort = SideRecordJson::nested(o, u"muteShort", &MuteDuration::fromJson);
    r.muteLong = SideRecordJson::nested(o, u"muteLong", &MuteDuration::fromJson);
    // These two readers never fail: any present value gives a mode.
    r.appearance = SideRecordJson::nested(
        o, u"appearance", [](const QJsonValue& v) { return std::optional(AppearanceModes::fromJson(v)); });
    // The lambda wraps the mode in an optional to give this reader the same return shape as the
    // other readers passed to `nested`.
    r.popupLayoutMode = SideRecordJson::nested(
        o, u"popupLayoutMode", [](const QJsonValue& v) { return std::optional(PopupLayoutModes::fromJson(v)); });
    r.miniatureVolume = SideRecordJson::number(o, u"miniatureVolume");
    r.mappings = SideRecordJson::map<Mapping>(o, u"mappings");
    r.actions = SideRecordJson::map<Action>(o, u"actions");
    return r;
}

QJsonObject SettingsExtensions::toJson() const
{
    QJsonObject o;
    SideRecordJson::put(o, "protectHost", protectHost);
    SideRecordJson::put(o, "protectCertificateFingerprint", protectCertificateFingerprint);
    SideRecordJson::put(o, "protectConsoleName", protectConsoleName);
    if (muteSchedule)
        o.insert("muteSchedule", muteSchedule->toJson());
    if (muteShort)
        o.insert("muteShort", muteShort->toJson());
    if (muteLong)
        o.insert("muteLong", muteLong->toJson());
    // The check must come before the dereference, because reading an empty optional is undefined.
    // An unset mode therefore stays absent instead of being written as some default.
    if (appearance)
        o.insert("appearance", AppearanceModes::toJson(*appearance));
    if (popupLayoutMode)
        o.insert("popupLayoutMode", PopupLayoutModes::toJson(*popupLayoutMode));
    SideRecordJson::put(o, "miniatureVolume", miniatureVolume);
    // Unlike the optional fields above, both maps are inserted without a check, so their keys are
    // written even for a record with no entries.
    o.insert("mappings", SideRecordJson::mapToJson(mappings));
    o.insert("actions", SideRecordJson::mapToJson(actions));
    return o;
}

std::optional<QByteArray> SettingsExtensions::encoded() const
{
    return JsonWriter::encode(toJson());
}

// Filters a copy and leaves this record as it was; the global settings pass through untouched.
// Keys are compared exactly, so a UUID text in different letter case counts as another key. With
// mappings A and B and valid keys B and C, only B remains: C is not created. An empty set removes
// every entry of its map.
SettingsExtensions SettingsExtensions::pruned(const QSet<QString>& validMappings,
                                              const QSet<QString>& validActions) const
{
    SettingsExtensions copy = *this;
    // The predicate answers true for entries to remove, hence the negation.
    copy.mappings.removeIf(
        [&](const QMap<QString, Mapping>::iterator& it) { return !validMappings.contains(it.key()); });
    copy.actions.removeIf([&](const QMap<QString, Action>::iterator& it) { return !validActions.contains(it.key()); });
    return copy;
}
