#include "DurududOzo/ProtectCamera.h"

#include "AppCore/JsonRead.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Reads an optional list of texts. False when the key holds something other
// than null or a list of texts.
bool readTexts(const QJsonObject& object, QStringView key, QStringList& out)
{
    const auto list = JsonRead::array(object, key);
    if (list.isAbsent()) {
        return true;
    }
    if (!list.isPresent()) {
        return false;
    }
    for (const QJsonValue& element : list.value) {
        if (!element.isString()) {
            return false;
        }
        out.append(element.toString());
    }
    return true;
}

// Reads an optional boolean. False when the key holds something other than
// null or a boolean.
bool readFlag(const QJsonObject& object, QStringView key, bool& out)
{
    const auto flag = JsonRead::boolean(object, key);
    out = flag.isPresent() && flag.value;
    return !flag.isWrongType();
}

// A nested object of the camera, decoded as a whole: when it is missing,
// null or not an object, or when any member has the wrong type, the entire
// object counts as absent (all members empty).
template <typename Nested>
Nested readNested(const QJsonObject& camera, QStringView key)
{
    const auto nested = JsonRead::object(camera, key);
    Nested out;
    if (!nested.isPresent() || !out.read(nested.value)) {
        return Nested{};
    }
    return out;
}

// The camera's "featureFlags".
struct FeatureFlags {
    bool hasSpeaker = false;
    bool hasMic = false;
    QStringList smartDetectTypes;
    QStringList smartDetectAudioTypes;

    bool read(const QJsonObject& object)
    {
        return readFlag(object, u"hasSpeaker", hasSpeaker) && readFlag(object, u"hasMic", hasMic) &&
               readTexts(object, u"smartDetectTypes", smartDetectTypes) &&
               readTexts(object, u"smartDetectAudioTypes", smartDetectAudioTypes);
    }
};

// The camera's "smartDetectSettings".
struct SmartSettings {
    QStringList objectTypes;
    QStringList audioTypes;

    bool read(const QJsonObject& object)
    {
        return readTexts(object, u"objectTypes", objectTypes) && readTexts(object, u"audioTypes", audioTypes);
    }
};

// motion always, the named detections, ring for a doorbell, and the line
// variant of every object kind that has one.
TriggerKindSet kindsFrom(const QStringList& names, bool isDoorbell)
{
    TriggerKindSet kinds = TriggerKinds::fromWireValues(names, false);
    kinds.insert(TriggerKind::motion);
    if (isDoorbell) {
        kinds.insert(TriggerKind::ring);
    }
    for (TriggerKind kind : {TriggerKind::person, TriggerKind::vehicle, TriggerKind::animal}) {
        if (kinds.contains(kind)) {
            kinds.insert(*TriggerKinds::lineVariant(kind));
        }
    }
    return kinds;
}

} // namespace

std::optional<ProtectCamera> ProtectCamera::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto id = JsonRead::string(object, u"id");
    if (!id.isPresent()) {
        return std::nullopt;
    }

    ProtectCamera camera;
    camera.id = id.value;

    const auto name = JsonRead::string(object, u"name");
    if (name.isPresent() && !name.value.isEmpty()) {
        camera.name = name.value;
    } else {
        const auto mac = JsonRead::string(object, u"mac");
        camera.name = QStringLiteral("Kamera ") + (mac.isPresent() ? mac.value : camera.id);
    }

    camera.modelName = JsonRead::string(object, u"type").optional();
    camera.isConnected = JsonRead::string(object, u"state").valueOr({}) == u"CONNECTED";

    const auto flags = readNested<FeatureFlags>(object, u"featureFlags");
    camera.hasSpeaker = flags.hasSpeaker;
    camera.hasMic = flags.hasMic;

    // The doorbell's display message is only looked at for its presence.
    const bool isDoorbell = JsonRead::stateOf(object, u"lcdMessage") == JsonFieldState::Present ||
                            (camera.modelName && camera.modelName->contains(u"doorbell", Qt::CaseInsensitive));

    camera.supportedTriggers = kindsFrom(flags.smartDetectTypes + flags.smartDetectAudioTypes, isDoorbell);

    const auto settings = readNested<SmartSettings>(object, u"smartDetectSettings");
    camera.enabledTriggers =
        kindsFrom(settings.objectTypes + settings.audioTypes, isDoorbell).intersect(camera.supportedTriggers);
    return camera;
}

std::optional<QList<ProtectCamera>> ProtectCamera::listFromJson(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    QList<ProtectCamera> cameras;
    cameras.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto camera = fromJson(element);
        if (!camera) {
            return std::nullopt;
        }
        cameras.append(std::move(*camera));
    }
    return cameras;
}
