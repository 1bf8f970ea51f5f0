#pragma once

#include "AppCore/PopupSizeOverride.h"
#include "AppCore/SettingsExtensions.h"
#include "AppCore/SettingsExtensionsV3.h"
#include "AppCore/SideRecordEntryFields.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

// How the base record and the two side records combine, field by field.
class SettingsMerge {
public:
    // Each field: the v3 value when set, else the v2 value, else the base.
    static SideRecordEntryFields mapping(const QString& entryId, const SideRecordEntryFields& base,
                                         const std::optional<SettingsExtensions>& v2,
                                         const std::optional<SettingsExtensionsV3>& v3);
    // A v3 entry for the button decides alone (no or an unreadable sound id
    // means no sound); otherwise a readable v2 sound id, else the base.
    static std::optional<QUuid> soundId(const QString& actionId, const std::optional<QUuid>& base,
                                        const std::optional<SettingsExtensions>& v2,
                                        const std::optional<SettingsExtensionsV3>& v3);
    // The width and height the base record stores: a full size override
    // (each side at least the minimum) unless the entry is cropped;
    // otherwise the entry's own width and height.
    static std::pair<double, double> legacyDimensions(const PopupSizeOverride& size, bool hasCrop, double width,
                                                      double height);
};
