#pragma once

#include "Models/WebhookMapping.h"

#include "AppCore/SettingsExtensions.h"
#include "AppCore/SettingsExtensionsV3.h"

#include <QList>

#include <optional>

// The camera entries' part of the two settings side records: built from the
// entries at every write, and laid back over the entries decoded from the
// base record at load.
class SettingsSideRecords {
public:
    // The per-entry and per-button maps of the first side record; the
    // caller fills in the nine global settings.
    static SettingsExtensions extensions(const QList<WebhookMapping>& mappings);
    // The whole second side record: an entry for every camera and button.
    static SettingsExtensionsV3 extensionsV3(const QList<WebhookMapping>& mappings);

    // The entries with whatever the side records carry for them. Keys are
    // compared as exact strings; keys that match nothing are ignored.
    static QList<WebhookMapping> overlay(const std::optional<SettingsExtensions>& v2,
                                         const std::optional<SettingsExtensionsV3>& v3, QList<WebhookMapping> mappings);
};
