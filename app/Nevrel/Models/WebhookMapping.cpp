#include "Models/WebhookMapping.h"

#include "AppCore/EventRuleList.h"
#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

namespace {

// "width" or, when absent or null, the older "widthOverride", else the
// fallback; nothing when the value read is not a number.
std::optional<double> sizeSide(const QJsonObject& object, QStringView key, QStringView legacyKey, double fallback)
{
    for (const QStringView name : {key, legacyKey}) {
        const auto field = JsonRead::number(object, name);
        if (field.isPresent()) {
            return field.value;
        }
        if (field.isWrongType()) {
            return std::nullopt;
        }
    }
    return fallback;
}

// The whole list or, when any element is not an object, no buttons at all.
QList<CameraAction> actionsFrom(const QJsonValue& value)
{
    QList<CameraAction> actions;
    if (!value.isArray()) {
        return actions;
    }
    for (const QJsonValue& element : value.toArray()) {
        const auto action = CameraAction::fromJson(element);
        if (!action) {
            return {};
        }
        actions.append(*action);
    }
    return actions;
}

// Every name must be a known kind; otherwise the default set.
TriggerKindSet triggersFrom(const QJsonValue& value)
{
    const TriggerKindSet fallback{TriggerKind::ring, TriggerKind::person};
    if (!value.isArray()) {
        return fallback;
    }
    TriggerKindSet kinds;
    for (const QJsonValue& element : value.toArray()) {
        const auto kind = TriggerKinds::fromJson(element);
        if (!kind) {
            return fallback;
        }
        kinds.insert(*kind);
    }
    return kinds;
}

} // namespace

std::optional<WebhookMapping> WebhookMapping::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    WebhookMapping entry;

    const auto entryId = JsonRead::uuid(object, u"entryId");
    if (entryId.isWrongType()) {
        return std::nullopt;
    }
    entry.entryId = entryId.valueOr(entry.entryId);

    const auto webhookId = JsonRead::string(object, u"webhookId");
    const auto rtspsURL = JsonRead::string(object, u"rtspsURL");
    const auto label = JsonRead::string(object, u"label");
    if (!webhookId.isPresent() || !rtspsURL.isPresent() || !label.isPresent()) {
        return std::nullopt;
    }
    entry.webhookId = webhookId.value;
    entry.rtspsURL = rtspsURL.value;
    entry.label = label.value;

    const auto width = sizeSide(object, u"width", u"widthOverride", legacyWidth);
    const auto height = sizeSide(object, u"height", u"heightOverride", legacyHeight);
    if (!width || !height) {
        return std::nullopt;
    }
    entry.width = *width;
    entry.height = *height;

    const auto soundEnabled = JsonRead::boolean(object, u"soundEnabled");
    const auto rememberZoom = JsonRead::boolean(object, u"rememberZoom");
    if (soundEnabled.isWrongType() || rememberZoom.isWrongType()) {
        return std::nullopt;
    }
    entry.soundEnabled = soundEnabled.valueOr(true);
    entry.rememberZoom = rememberZoom.valueOr(false);

    // Any present value is a side; only a missing or null one is none.
    const QJsonValue position = object.value(u"positionOverride");
    if (!position.isUndefined() && !position.isNull()) {
        entry.positionOverride = PopupPositions::fromJson(position);
    }
    entry.savedZoom = SavedCameraZoom::fromJson(object.value(u"savedZoom"));
    entry.hotkey = CameraHotkey::fromJson(object.value(u"hotkey"));
    entry.crop = CameraCrop::fromJson(object.value(u"crop"));
    entry.actions = actionsFrom(object.value(u"actions"));
    entry.protectCameraId = JsonRead::string(object, u"protectCameraId").optional();
    entry.triggers = triggersFrom(object.value(u"triggers"));
    entry.webhookTriggerEnabled =
        JsonRead::boolean(object, u"webhookTriggerEnabled").valueOr(!entry.webhookId.trimmed().isEmpty());
    entry.chimeOnOpen = JsonRead::boolean(object, u"chimeOnOpen").valueOr(false);
    entry.showNameAndTime = JsonRead::boolean(object, u"showNameAndTime").valueOr(true);
    entry.sizeOverride = PopupSizeOverride::fromJson(object.value(u"sizeOverride"))
                             .value_or(PopupSizeOverride::migrated(entry.width, entry.height));
    if (const auto rules = EventRuleList::fromJson(object.value(u"eventRules"))) {
        entry.eventRules = rules->rules;
    }
    entry.streamQuality = StreamQualities::standard;
    return entry;
}

void WebhookMapping::write(JsonWriter& writer, bool includeActionTokens) const
{
    writer.beginObject();
    writer.field(u"entryId", entryId);
    writer.field(u"webhookId", webhookId);
    writer.field(u"rtspsURL", rtspsURL);
    writer.field(u"label", label);
    if (positionOverride) {
        writer.field(u"positionOverride", PopupPositions::jsonText(*positionOverride));
    }
    writer.field(u"width", width);
    writer.field(u"height", height);
    writer.field(u"soundEnabled", soundEnabled);
    writer.field(u"rememberZoom", rememberZoom);
    if (savedZoom) {
        writer.key(u"savedZoom");
        savedZoom->write(writer);
    }
    if (hotkey) {
        writer.key(u"hotkey");
        hotkey->write(writer);
    }
    if (crop) {
        writer.key(u"crop");
        crop->write(writer);
    }
    writer.key(u"actions");
    writer.beginArray();
    for (const CameraAction& action : actions) {
        action.write(writer, includeActionTokens);
    }
    writer.endArray();
    if (protectCameraId) {
        writer.field(u"protectCameraId", *protectCameraId);
    }
    writer.key(u"triggers");
    writer.beginArray();
    for (const QString& raw : TriggerKinds::orderedRawValues(triggers)) {
        writer.value(raw);
    }
    writer.endArray();
    writer.field(u"webhookTriggerEnabled", webhookTriggerEnabled);
    writer.field(u"chimeOnOpen", chimeOnOpen);
    writer.field(u"showNameAndTime", showNameAndTime);
    writer.key(u"sizeOverride");
    sizeOverride.write(writer);
    writer.key(u"eventRules");
    writer.value(QJsonValue(EventRuleList(eventRules).toJson()));
    writer.endObject();
}

std::optional<QByteArray> WebhookMapping::toJson(bool includeActionTokens) const
{
    JsonWriter writer;
    write(writer, includeActionTokens);
    return writer.finish();
}

QString WebhookMapping::displayName() const
{
    const QString trimmedLabel = label.trimmed();
    if (!trimmedLabel.isEmpty()) {
        return trimmedLabel;
    }
    const QString webhook = webhookId.trimmed();
    return webhook.isEmpty() ? QStringLiteral("Kamera") : webhook;
}
