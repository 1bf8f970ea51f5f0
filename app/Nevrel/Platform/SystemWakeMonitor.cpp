#include "Platform/SystemWakeMonitor.h"

#include "Platform/SuspendClockWakeMonitor.h"

SystemWakeMonitor& SystemWakeMonitor::shared()
{
    // Lives for the whole process, like the observers that connect to it.
    static SuspendClockWakeMonitor* monitor = new SuspendClockWakeMonitor();
    return *monitor;
}
