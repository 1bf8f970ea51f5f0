/*
 * Upgrades decoded camera entries: fills in missing popup sizes and adds line-crossing triggers.
 * The size step looks at the raw record again, because there it can tell a stored size from an
 * absent one.
 */
#include "Models/SettingsMigrations.h"

#include "AppCore/JsonRead.h"

namespace {

bool hasStoredSide(const QJsonObject& object, QStringView key, QStringView legacyKey)
{
    // A null under the old key counts as absent, but the new key counts as stored whatever its
    // value.
    return object.contains(key) || (object.contains(legacyKey) && !object.value(legacyKey).isNull());
}

} // namespace

QList<WebhookMapping> SettingsMigrations::migrateMappingDimensions(QList<WebhookMapping> mappings, QByteArrayView raw,
                                                                   double defaultWidth, double defaultHeight)
{
    const auto root = JsonRead::parseObject(raw);
    if (!root) {
        return mappings;
    }
    const auto stored = JsonRead::array(*root, u"mappings");
    // Entries are paired by index alone, so differing counts would give sizes to the wrong
    // cameras.
    if (!stored.isPresent() || stored.value.size() != mappings.size()) {
        return mappings;
    }
    // All elements are checked before the first change, so a bad one leaves every entry untouched.
    for (const QJsonValue& element : stored.value) {
        if (!element.isObject()) {
            return mappings;
        }
    }
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        const QJsonObject object = stored.value.at(i).toObject();
        if (!hasStoredSide(object, u"width", u"widthOverride")) {
            mappings[i].width = defaultWidth;
        }
        if (!hasStoredSide(object, u"height", u"heightOverride")) {
            mappings[i].height = defaultHeight;
        }
    }
    return mappings;
}

TriggerKindSet SettingsMigrations::withLineTriggers(const TriggerKindSet& kinds)
{
    TriggerKindSet result = kinds;
    // Walks the original set while inserting into the copy, so the iteration stays valid.
    for (const TriggerKind kind : kinds) {
        if (const auto line = TriggerKinds::lineVariant(kind)) {
            result.insert(*line);
        }
    }
    return result;
}
