#pragma once

#include "wgconf/IpAddress.h"

#include <cstdint>

struct ip_addr;

namespace wg {

// The process's one user-space IP stack: started once, on first use, with
// its timer thread. Every call into the stack holds the core lock; the
// stack's callbacks run with it held, so they must not take it again.
class LwipCore {
public:
    // Starts the stack when it is not running yet.
    static void start();

    // Holds the core lock for the lifetime of the guard.
    class Lock {
    public:
        Lock();
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    };

    static void toLwip(const IpAddress& address, ip_addr& out);
    static IpAddress fromLwip(const ip_addr& address);

    // A port for a new connection or socket, drawn at random from the
    // dynamic range 49152–65535 (the stack's own choice repeats after each
    // start of the process).
    static std::uint16_t randomPort();
};

} // namespace wg
