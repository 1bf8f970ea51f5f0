#include "Platform/SystemClocks.h"

#include <time.h>

namespace {

qint64 readMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

qint64 SystemClocks::bootTimeMs()
{
    return readMs(CLOCK_BOOTTIME);
}

qint64 SystemClocks::monotonicMs()
{
    return readMs(CLOCK_MONOTONIC);
}

qint64 SystemClocks::suspendedMs()
{
    // Read the monotonic clock first so a tick between the two reads never
    // makes the difference shrink.
    const qint64 monotonic = monotonicMs();
    return bootTimeMs() - monotonic;
}
