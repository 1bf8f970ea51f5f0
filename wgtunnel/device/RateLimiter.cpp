/*
 * Decides whether one more message from an address may pass by spending a token from its bucket,
 * without a lock, so calls must be serialised.
 */
#include "device/RateLimiter.h"

#include <algorithm>

namespace wg {

bool RateLimiter::allow(const std::string& sourceAddress, Time now)
{
    // Forget addresses that have been quiet for a second.
    if (now - lastSweep_ > std::chrono::seconds(1)) {
        // Dropping these loses nothing: a second refills 20 tokens, more than the burst of 5.
        std::erase_if(buckets_, [now](const auto& entry) { return now - entry.second.last > std::chrono::seconds(1); });
        lastSweep_ = now;
    }
    auto [it, fresh] = buckets_.try_emplace(sourceAddress, Bucket{static_cast<double>(burst), now});
    Bucket& b = it->second;
    if (!fresh) {
        const double elapsed = std::chrono::duration<double>(now - b.last).count();
        b.tokens = std::min(static_cast<double>(burst), b.tokens + elapsed * perSecond);
        b.last = now;
    }
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

} // namespace wg
