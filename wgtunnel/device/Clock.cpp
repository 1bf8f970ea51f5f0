/*
 * Supplies the host's clocks through one process-wide shared instance, built on the first call and
 * reused by later ones; being stateless, it needs no lock.
 */
#include "device/Clock.h"

namespace wg {

namespace {
class SystemClock final : public Clock {
public:
    std::chrono::nanoseconds monotonic() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
};
} // namespace

std::shared_ptr<const Clock> Clock::system()
{
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

} // namespace wg
