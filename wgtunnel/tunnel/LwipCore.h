#pragma once

#include "wgconf/IpAddress.h"

#include <cstdint>
#include <functional>

struct ip_addr;

namespace wg {

// The process's one user-space IP stack: started once, on first use, with
// its timer thread. Every call into the stack holds the core lock; the
// stack's callbacks run with it held, so they must not take it again.
class LwipCore {
public:
    // Starts the stack when it is not running yet.
    static void start();

    // Holds the core lock for the lifetime of the guard. Work deferred with
    // atRelease() runs when the guard ends, still under the lock, so a burst
    // of packets is written out once instead of once per segment.
    class Lock {
    public:
        Lock();
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    };

    // With a Lock of this thread alive: queues the task for the end of that
    // Lock (tasks queued meanwhile run too) and returns true. Otherwise, as
    // in the stack's own thread, returns false and the caller does the work
    // at once.
    static bool atRelease(std::function<void()> task);

    static void toLwip(const IpAddress& address, ip_addr& out);
    static IpAddress fromLwip(const ip_addr& address);

    // A port for a new connection or socket, drawn at random from the
    // dynamic range 49152–65535 (the stack's own choice repeats after each
    // start of the process).
    static std::uint16_t randomPort();
};

} // namespace wg
