#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace wg {

// Handshake messages per source address while the device is under load:
// a token bucket of 20 per second with a burst of 5 for each address.
class RateLimiter {
public:
    using Time = std::chrono::nanoseconds;
    static constexpr int perSecond = 20;
    static constexpr int burst = 5;

    bool allow(const std::string& sourceAddress, Time now);

private:
    struct Bucket {
        double tokens;
        Time last;
    };
    std::unordered_map<std::string, Bucket> buckets_;
    Time lastSweep_{};
};

} // namespace wg
