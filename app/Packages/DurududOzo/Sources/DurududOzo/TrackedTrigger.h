#pragma once

#include "DurududOzo/ProtectTrigger.h"

// What the event tracker reports for one message: the kinds new with it
// (in `trigger.kinds`, never empty) and the kinds reported for the same
// console event before.
struct TrackedTrigger {
    ProtectTrigger trigger;
    TriggerKindSet previousKinds;

    bool operator==(const TrackedTrigger&) const = default;
};
