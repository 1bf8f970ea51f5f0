#pragma once

#include <chrono>
#include <memory>

namespace wg {

// The two clocks of the device: a monotonic one for its timers and the wall
// clock for the handshake time it reports. Tests put a settable one in.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds monotonic() const = 0;
    virtual std::chrono::system_clock::time_point wall() const = 0;

    // The steady and system clocks of the host.
    static std::shared_ptr<const Clock> system();
};

} // namespace wg
