#pragma once

#include "Models/WebhookMapping.h"

#include "AppCore/TriggerKind.h"

#include <QByteArrayView>
#include <QList>

// One-time changes to camera entries stored by older versions.
class SettingsMigrations {
public:
    // Entries stored before each camera had its own size get the old global
    // size: an entry whose stored object has neither "width" nor a non-null
    // "widthOverride" gets `defaultWidth` (likewise the height). The raw
    // record must list exactly as many entries as were decoded; otherwise,
    // or when it does not parse, nothing changes.
    static QList<WebhookMapping> migrateMappingDimensions(QList<WebhookMapping> mappings, QByteArrayView raw,
                                                          double defaultWidth, double defaultHeight);

    // The kinds together with the line-crossing kind of each of person,
    // vehicle and animal they hold; nothing is removed.
    static TriggerKindSet withLineTriggers(const TriggerKindSet& kinds);
};
