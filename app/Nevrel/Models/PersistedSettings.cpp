/*
 * Converts the settings record from JSON and back. decode parses bytes and passes the object to
 * fromJson, which yields a whole record or nothing; encoded runs write on a new JsonWriter and
 * returns what it finishes with. Fields read through the helpers share one `ok` flag that can only
 * fall to false and is checked at the end, while other faults return at once. Optional keys that
 * are absent stay unset and are left out again on writing, so a round trip does not fill in
 * defaults.
 */
#include "Models/PersistedSettings.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

namespace {

// An optional key: missing or null is absent; the wrong type refuses the
// record (`ok` becomes false).
template <typename T>
std::optional<T> optionalField(const JsonField<T>& field, bool& ok)
{
    // Reading goes on after a wrong type; whatever is returned here is dropped with the record
    // once fromJson checks the flag.
    if (field.isWrongType()) {
        ok = false;
    }
    return field.optional();
}

// A required key: anything but a value of the right type refuses the record.
template <typename T>
T requiredField(const JsonField<T>& field, bool& ok)
{
    // The value is returned even when the key is missing or of the wrong type. It means nothing
    // then, and the lowered flag keeps it from reaching a caller of fromJson.
    if (!field.isPresent()) {
        ok = false;
    }
    return field.value;
}

// A nested record read by `read` when the key is present and not null; a
// value the reader refuses refuses the record.
template <typename T, typename Read>
std::optional<T> optionalNested(const QJsonObject& object, QStringView key, Read read, bool& ok)
{
    // stateOf is given no expected type, so judging the value is left to `read`. Its refusal must
    // lower the flag, as the empty result alone would look like an absent key.
    if (JsonRead::stateOf(object, key) != JsonFieldState::Present) {
        return std::nullopt;
    }
    std::optional<T> value = read(object.value(key));
    if (!value) {
        ok = false;
    }
    return value;
}

} // namespace

// Bytes that are not a JSON object and an object that is not a valid record both give nothing; a
// caller cannot tell them apart.
std::optional<PersistedSettings> PersistedSettings::decode(QByteArrayView bytes)
{
    const auto object = JsonRead::parseObject(bytes);
    if (!object) {
        return std::nullopt;
    }
    return fromJson(*object);
}

std::optional<PersistedSettings> PersistedSettings::fromJson(const QJsonObject& object)
{
    bool ok = true;
    PersistedSettings s;
    s.installationId = optionalField(JsonRead::string(object, u"installationId"), ok);

    const auto mappings = JsonRead::array(object, u"mappings");
    // The list may be empty, but the key must hold an array.
    if (!mappings.isPresent()) {
        return std::nullopt;
    }
    for (const QJsonValue& element : mappings.value) {
        auto mapping = WebhookMapping::fromJson(element);
        // One unreadable mapping refuses the record. If it were skipped, it would be missing from
        // the settings when they are next written.
        if (!mapping) {
            return std::nullopt;
        }
        s.mappings.append(std::move(*mapping));
    }

    // Reading a position never fails, but the key must be there.
    if (!object.contains(u"defaultPosition")) {
        return std::nullopt;
    }
    // contains is also true for a null value, so a null position gets this far and is left to
    // PopupPositions.
    s.defaultPosition = PopupPositions::fromJson(object.value(u"defaultPosition"));
    s.defaultWidth = optionalField(JsonRead::number(object, u"defaultWidth"), ok);
    s.defaultHeight = optionalField(JsonRead::number(object, u"defaultHeight"), ok);
    // Only the type is checked here, not the range. ConfigImportDocument::parse compares this
    // value and autoCloseTimeout with SettingRange afterwards.
    s.edgeMargin = requiredField(JsonRead::number(object, u"edgeMargin"), ok);
    s.autoCloseTimeout = requiredField(JsonRead::number(object, u"autoCloseTimeout"), ok);
    // For a missing key, value() returns an undefined QJsonValue, so ScreenTargets decides whether
    // the key may be absent.
    const auto screenTarget = ScreenTargets::fromJson(object.value(u"screenTarget"));
    if (!screenTarget) {
        return std::nullopt;
    }
    s.screenTarget = *screenTarget;
    s.showAllActiveCameras = optionalField(JsonRead::boolean(object, u"showAllActiveCameras"), ok);
    s.launchAtLogin = requiredField(JsonRead::boolean(object, u"launchAtLogin"), ok);
    s.autoUpdate = optionalField(JsonRead::boolean(object, u"autoUpdate"), ok);
    s.disableDuringDND = optionalField(JsonRead::boolean(object, u"disableDuringDND"), ok);
    s.muteUntil = optionalField(JsonRead::date(object, u"muteUntil"), ok);
    s.protectHost = optionalField(JsonRead::string(object, u"protectHost"), ok);
    s.protectCertificateFingerprint = optionalField(JsonRead::string(object, u"protectCertificateFingerprint"), ok);
    s.muteSchedule = optionalNested<MuteSchedule>(object, u"muteSchedule", &MuteSchedule::fromJson, ok);
    s.muteShort = optionalNested<MuteDuration>(object, u"muteShort", &MuteDuration::fromJson, ok);
    s.muteLong = optionalNested<MuteDuration>(object, u"muteLong", &MuteDuration::fromJson, ok);
    // The lambda wraps the mode in an optional to suit optionalNested. The wrapped value is always
    // set, so a present key cannot refuse the record here; popupLayoutMode is read the same way.
    s.appearance = optionalNested<AppearanceMode>(
        object, u"appearance", [](const QJsonValue& v) { return std::optional(AppearanceModes::fromJson(v)); }, ok);
    s.protectConsoleName = optionalField(JsonRead::string(object, u"protectConsoleName"), ok);
    s.popupLayoutMode = optionalNested<PopupLayoutMode>(
        object, u"popupLayoutMode", [](const QJsonValue& v) { return std::optional(PopupLayoutModes::fromJson(v)); },
        ok);
    s.miniatureVolume = optionalField(JsonRead::number(object, u"miniatureVolume"), ok);
    // Must come after the last field read through a helper. A field added below it could lower the
    // flag without any effect.
    if (!ok) {
        return std::nullopt;
    }
    return s;
}

// includeActionTokens is only handed on to the mappings; the other fields are written the same
// either way.
void PersistedSettings::write(JsonWriter& writer, bool includeActionTokens) const
{
    writer.beginObject();
    // An unset optional leaves its key out instead of writing null. An optional field added to
    // fromJson needs its counterpart here, or its value is lost on the next write.
    if (installationId) {
        writer.field(u"installationId", *installationId);
    }
    // Written even without mappings, as an empty array, because fromJson refuses a record that
    // lacks the key. The other required fields are written unconditionally for the same reason.
    writer.key(u"mappings");
    writer.beginArray();
    for (const WebhookMapping& mapping : mappings) {
        mapping.write(writer, includeActionTokens);
    }
    writer.endArray();
    writer.field(u"defaultPosition", PopupPositions::jsonText(defaultPosition));
    if (defaultWidth) {
        writer.field(u"defaultWidth", *defaultWidth);
    }
    if (defaultHeight) {
        writer.field(u"defaultHeight", *defaultHeight);
    }
    writer.field(u"edgeMargin", edgeMargin);
    writer.field(u"autoCloseTimeout", autoCloseTimeout);
    writer.field(u"screenTarget", ScreenTargets::rawValue(screenTarget));
    // Tests whether a value is set, not the value itself: a stored false is written as false and
    // stays distinct from unset. The other optional flags and numbers work alike, so a width of 0
    // is written too.
    if (showAllActiveCameras) {
        writer.field(u"showAllActiveCameras", *showAllActiveCameras);
    }
    writer.field(u"launchAtLogin", launchAtLogin);
    if (autoUpdate) {
        writer.field(u"autoUpdate", *autoUpdate);
    }
    if (disableDuringDND) {
        writer.field(u"disableDuringDND", *disableDuringDND);
    }
    if (muteUntil) {
        writer.field(u"muteUntil", *muteUntil);
    }
    if (protectHost) {
        writer.field(u"protectHost", *protectHost);
    }
    if (protectCertificateFingerprint) {
        writer.field(u"protectCertificateFingerprint", *protectCertificateFingerprint);
    }
    if (muteSchedule) {
        writer.field(u"muteSchedule", QJsonValue(muteSchedule->toJson()));
    }
    if (muteShort) {
        writer.field(u"muteShort", QJsonValue(muteShort->toJson()));
    }
    if (muteLong) {
        writer.field(u"muteLong", QJsonValue(muteLong->toJson()));
    }
    if (appearance) {
        writer.field(u"appearance", AppearanceModes::rawValue(*appearance));
    }
    if (protectConsoleName) {
        writer.field(u"protectConsoleName", *protectConsoleName);
    }
    if (popupLayoutMode) {
        writer.field(u"popupLayoutMode", PopupLayoutModes::rawValue(*popupLayoutMode));
    }
    if (miniatureVolume) {
        writer.field(u"miniatureVolume", *miniatureVolume);
    }
    writer.endObject();
}

// The writer serves one call only and is finished after write has closed the outer object. The
// result is optional, so callers must test it before they store the bytes.
std::optional<QByteArray> PersistedSettings::encoded(bool includeActionTokens) const
{
    JsonWriter writer;
    write(writer, includeActionTokens);
    return writer.finish();
}
