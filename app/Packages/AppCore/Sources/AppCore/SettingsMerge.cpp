/*
 * Layers optional settings over a base record, so that what v3 sets beats v2 and what v2 sets
 * beats the base. Entry fields are overlaid from the bottom up, the later write winning, while a
 * sound id is searched from the top layer down until an entry decides. The functions keep no state
 * and work only from their arguments.
 */
#include "AppCore/SettingsMerge.h"

#include "AppCore/UuidText.h"

#include <cmath>

namespace {

template <typename Layer>
void apply(SideRecordEntryFields& fields, const Layer& layer)
{
    if (layer.showNameAndTime)
        fields.showNameAndTime = *layer.showNameAndTime;
    if (layer.size)
        fields.sizeOverride = *layer.size;
    // A rule list that is set but empty still replaces the rules from below; only an unset one
    // leaves them alone.
    if (layer.eventRules)
        fields.eventRules = layer.eventRules->rules;
}

std::optional<QUuid> parsedSound(const std::optional<QString>& text)
{
    return text ? UuidText::parse(*text) : std::nullopt;
}

double atLeastMinimum(double side)
{
    // NaN compares false with every number, so the less-than test alone would let it through.
    return std::isnan(side) || side < PopupSizeOverride::minimumValue ? PopupSizeOverride::minimumValue : side;
}

} // namespace

SideRecordEntryFields SettingsMerge::mapping(const QString& entryId, const SideRecordEntryFields& base,
                                             const std::optional<SettingsExtensions>& v2,
                                             const std::optional<SettingsExtensionsV3>& v3)
{
    SideRecordEntryFields fields = base;
    if (v2) {
        const auto layer = v2->mappings.constFind(entryId);
        if (layer != v2->mappings.constEnd())
            apply(fields, *layer);
    }
    if (v3) {
        const auto layer = v3->mappings.constFind(entryId);
        if (layer != v3->mappings.constEnd())
            apply(fields, *layer);
    }
    return fields;
}

std::optional<QUuid> SettingsMerge::soundId(const QString& actionId, const std::optional<QUuid>& base,
                                            const std::optional<SettingsExtensions>& v2,
                                            const std::optional<SettingsExtensionsV3>& v3)
{
    if (v3) {
        const auto entry = v3->actions.constFind(actionId);
        if (entry != v3->actions.constEnd()) {
            // Returns even when the result is empty, so a sound from v2 or the base can't reappear
            // beneath a v3 entry.
            return parsedSound(entry->soundId);
        }
    }
    if (v2) {
        const auto entry = v2->actions.constFind(actionId);
        if (entry != v2->actions.constEnd()) {
            if (const auto sound = parsedSound(entry->soundId)) {
                return sound;
            }
        }
    }
    return base;
}

std::pair<double, double> SettingsMerge::legacyDimensions(const PopupSizeOverride& size, bool hasCrop, double width,
                                                          double height)
{
    // One side alone is not enough; without both, width and height pass through without being
    // raised to the minimum.
    if (size.width() && size.height() && !hasCrop) {
        return {atLeastMinimum(*size.width()), atLeastMinimum(*size.height())};
    }
    return {width, height};
}
