#pragma once

#include "AppCore/Date.h"
#include "AppCore/TriggerKind.h"

#include <QString>

// One console event that should open popups: which camera, since when,
// and which detection kinds.
struct ProtectTrigger {
    QString eventId;
    QString cameraId;
    TriggerKindSet kinds;
    Date start;

    bool operator==(const ProtectTrigger&) const = default;
};
