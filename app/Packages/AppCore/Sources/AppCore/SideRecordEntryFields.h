#pragma once

#include "AppCore/EventRule.h"
#include "AppCore/PopupSizeOverride.h"

#include <QList>

// The per-entry fields that both settings side records carry: the input
// and result of merging them over the base record.
struct SideRecordEntryFields {
    bool showNameAndTime = false;
    PopupSizeOverride sizeOverride;
    QList<EventRule> eventRules;

    bool operator==(const SideRecordEntryFields&) const = default;
};
