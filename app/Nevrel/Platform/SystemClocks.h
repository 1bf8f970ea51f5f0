#pragma once

#include <QtGlobal>

// Readings of the kernel's clocks in milliseconds. The boot clock keeps
// counting while the machine sleeps, the monotonic clock does not; neither
// jumps when the wall clock is set.
class SystemClocks {
public:
    static qint64 bootTimeMs();
    static qint64 monotonicMs();
    // Time spent asleep since boot: boot clock minus monotonic clock.
    static qint64 suspendedMs();
};
