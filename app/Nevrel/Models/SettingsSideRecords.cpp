/*
 * Splits camera entries into two side records and lays those records back over decoded entries.
 * Cameras and buttons are found again by the formatted text of their ids, so writing and reading
 * must use the same UuidText form. Name and time display, size, event rules and button sounds are
 * in both records; overlay leaves the choice between them to SettingsMerge. The remaining fields
 * come from one record only and are applied directly.
 */
#include "Models/SettingsSideRecords.h"

#include "AppCore/SettingsMerge.h"
#include "AppCore/UuidText.h"

namespace {

std::optional<QString> soundText(const CameraAction& action)
{
    // A button without a sound yields an absent value, not an empty text.
    if (!action.soundId) {
        return std::nullopt;
    }
    return UuidText::format(*action.soundId);
}

} // namespace

SettingsExtensions SettingsSideRecords::extensions(const QList<WebhookMapping>& mappings)
{
    SettingsExtensions record;
    for (const WebhookMapping& mapping : mappings) {
        // Triggers are stored as raw texts, which overlay parses back one by one.
        record.mappings.insert(UuidText::format(mapping.entryId),
                               SettingsExtensions::Mapping{
                                   .protectCameraId = mapping.protectCameraId,
                                   .triggers = TriggerKinds::orderedRawValues(mapping.triggers),
                                   .webhookTriggerEnabled = mapping.webhookTriggerEnabled,
                                   .chimeOnOpen = mapping.chimeOnOpen,
                                   .showNameAndTime = mapping.showNameAndTime,
                                   .size = mapping.sizeOverride,
                                   .eventRules = EventRuleList(mapping.eventRules),
                               });
        // Buttons of all cameras share one flat map keyed by button id, so a button is found
        // without knowing its camera.
        for (const CameraAction& action : mapping.actions) {
            record.actions.insert(UuidText::format(action.id), SettingsExtensions::Action{
                                                                   .icon = ActionIcons::rawValue(action.icon),
                                                                   .confirmBeforeRun = action.confirmBeforeRun,
                                                                   .soundId = soundText(action),
                                                               });
        }
    }
    return record;
}

SettingsExtensionsV3 SettingsSideRecords::extensionsV3(const QList<WebhookMapping>& mappings)
{
    SettingsExtensionsV3 record;
    for (const WebhookMapping& mapping : mappings) {
        // Stream quality is written only here, not by extensions. The three fields before it
        // repeat what the first record holds.
        record.mappings.insert(UuidText::format(mapping.entryId), SettingsExtensionsV3::Mapping{
                                                                      .showNameAndTime = mapping.showNameAndTime,
                                                                      .size = mapping.sizeOverride,
                                                                      .eventRules = EventRuleList(mapping.eventRules),
                                                                      .streamQuality = mapping.streamQuality,
                                                                  });
        // Every button gets an entry, even one without a sound; its sound is then absent in the
        // entry.
        for (const CameraAction& action : mapping.actions) {
            record.actions.insert(UuidText::format(action.id),
                                  SettingsExtensionsV3::Action{.soundId = soundText(action)});
        }
    }
    return record;
}

QList<WebhookMapping> SettingsSideRecords::overlay(const std::optional<SettingsExtensions>& v2,
                                                   const std::optional<SettingsExtensionsV3>& v3,
                                                   QList<WebhookMapping> mappings)
{
    for (WebhookMapping& mapping : mappings) {
        const QString entryKey = UuidText::format(mapping.entryId);
        // Fields only the first record carries. An absent record, entry or field leaves the value
        // decoded from the base record as it was.
        if (v2) {
            if (const auto found = v2->mappings.constFind(entryKey); found != v2->mappings.constEnd()) {
                const SettingsExtensions::Mapping& layer = *found;
                if (layer.protectCameraId) {
                    mapping.protectCameraId = layer.protectCameraId;
                }
                // A stored list replaces the decoded triggers as a whole and is not joined with
                // them. Unknown texts are skipped, so a list that is empty or holds only unknown
                // texts leaves the camera without triggers.
                if (layer.triggers) {
                    TriggerKindSet kinds;
                    for (const QString& raw : *layer.triggers) {
                        if (const auto kind = TriggerKinds::fromRawValue(raw)) {
                            kinds.insert(*kind);
                        }
                    }
                    mapping.triggers = kinds;
                }
                if (layer.webhookTriggerEnabled) {
                    mapping.webhookTriggerEnabled = *layer.webhookTriggerEnabled;
                }
                if (layer.chimeOnOpen) {
                    mapping.chimeOnOpen = *layer.chimeOnOpen;
                }
            }
        }

        // The entry's present values go in together with both records, and the result is assigned
        // without a further check. The merge therefore has to hand back the present value wherever
        // neither record is to change it.
        const SideRecordEntryFields merged = SettingsMerge::mapping(
            entryKey, SideRecordEntryFields{mapping.showNameAndTime, mapping.sizeOverride, mapping.eventRules}, v2, v3);
        mapping.showNameAndTime = merged.showNameAndTime;
        mapping.sizeOverride = merged.sizeOverride;
        mapping.eventRules = merged.eventRules;

        // Only the second record carries the stream quality; without one the entry keeps its own.
        if (v3) {
            if (const auto found = v3->mappings.constFind(entryKey);
                found != v3->mappings.constEnd() && found->streamQuality) {
                mapping.streamQuality = *found->streamQuality;
            }
        }

        for (CameraAction& action : mapping.actions) {
            const QString actionKey = UuidText::format(action.id);
            if (v2) {
                if (const auto found = v2->actions.constFind(actionKey); found != v2->actions.constEnd()) {
                    if (found->icon) {
                        // An icon text that matches no known icon leaves the button's present icon
                        // in place.
                        if (const auto icon = ActionIcons::fromRawValue(*found->icon)) {
                            action.icon = *icon;
                        }
                    }
                    if (found->confirmBeforeRun) {
                        action.confirmBeforeRun = *found->confirmBeforeRun;
                    }
                }
            }
            // Runs for each button, even when both records are absent. Whatever the merge returns
            // becomes the button's sound, so the present one is passed in to be able to survive.
            action.soundId = SettingsMerge::soundId(actionKey, action.soundId, v2, v3);
        }
    }
    return mappings;
}
